// Where the service agrees to listen: loopback in the clear, anything else only with TLS.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using namespace tavlo::test;

// Runs the service binary in two ways to pin down when it may listen. The refusal rows start it
// directly with QProcess, because the expected result is an exit with code 1 rather than a running
// service. The HTTPS case makes a short-lived certificate with openssl, starts the service through
// ServiceProcess, and installs that certificate as the process-wide trust store before it builds a
// client, so that the client's requests can verify the server.
class TestServiceListen : public QObject
{
    Q_OBJECT

private slots:
    void refusesOpenAddressWithoutTls_data();
    void refusesOpenAddressWithoutTls();
    void servesHttps();
};

void TestServiceListen::refusesOpenAddressWithoutTls_data()
{
    // Appended after the fixed arguments of the test, so a row holds just the options that decide
    // whether listening is allowed.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("any address") << QStringList{"--listen", "0.0.0.0"};
    QTest::newRow("any IPv6 address") << QStringList{"--listen", "::"};
    QTest::newRow("certificate without key")
        << QStringList{"--listen", "0.0.0.0", "--tls-cert", "/nonexistent.pem"};
    QTest::newRow("unreadable certificate") << QStringList{
        "--listen", "0.0.0.0", "--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.key"};
}

void TestServiceListen::refusesOpenAddressWithoutTls()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess process;
    // Port 0 lets the system choose a port, so a port already in use cannot be the reason for the
    // exit.
    process.start(QStringLiteral(TAVLO_SERVICE_BINARY_FOR_TESTS),
                  QStringList{QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--database"), dir.filePath(QStringLiteral("db"))} +
                      args);
    // Also false when the process is still running after 30 seconds, so a service that did start
    // listening fails here.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!process.readAllStandardOutput().contains("Listening"));
    QVERIFY(!process.readAllStandardError().isEmpty());
}

void TestServiceListen::servesHttps()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is needed to make a test certificate");
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so nothing has to be typed, and the
    // subjectAltName carries the IP address that is checked against the host of the URL.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);

    ServiceProcess service;
    QVERIFY(service.start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}));
    QVERIFY(service.baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the CA list instead of adding to it: the self-signed certificate is its own issuer,
    // so it is enough to verify the service.
    configuration.setCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(configuration);
    ServiceClient client(service.baseUrl());
    QVERIFY(!client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pw")).isEmpty());
    const HttpReply update = client.get(QStringLiteral("apps/fa/check/tavlo/399.json"));
    QCOMPARE(update.status, 200);
    QCOMPARE(update.object().value(QStringLiteral("is_update_available")).toBool(), true);

    // Plain HTTP on the TLS port gets no answer.
    const HttpReply plain = ServiceClient::raw(
        service.port(),
        "GET /apps/fa/check/tavlo/399.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QCOMPARE(plain.status, 0);
}

QTEST_GUILESS_MAIN(TestServiceListen)
#include "tst_servicelisten.moc"
