#include "client/tcpclient.h"
#include "server/tcpserver.h"
#include "traytestsupport.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

using tavlo::client::TcpClient;
using tavlo::server::TcpServer;
using tavlo::test::LogCapture;

class TcpChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void welcomeLineThenNothing();
    void clientAddedAndRemovedWithItsPort();
    void closeAllClientsClosesEachOnce();
    void probe_data();
    void probe();
    void portTakenIsReported();
};

namespace {

// A listening channel on an ephemeral port.
std::unique_ptr<TcpServer> startServer()
{
    auto server = std::make_unique<TcpServer>();
    server->setPort(0);
    server->initServer();
    return server;
}

} // namespace

void TcpChannelTest::welcomeLineThenNothing()
{
    const QByteArray expected =
        "{\"type\": \"welcomMessage\", \"message\": \"Welcome my new client! Tavlo systray app "
        "is currently running.\"}\r\n";
    auto server = startServer();
    QVERIFY(server->isListening());

    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QTRY_COMPARE(received.size(), expected.size());

    // Whatever the server could still send arrives before the close it is made to do now.
    server->closeAllClients();
    QVERIFY(disconnected.wait());
    received += client.readAll();
    QCOMPARE(received, expected);
}

void TcpChannelTest::clientAddedAndRemovedWithItsPort()
{
    LogCapture log;
    auto server = startServer();
    QVERIFY(log.contains(
        QStringLiteral("void tavlo::server::TcpServer::initServer() : Started Tavlo tray icon local "
                       "TCP server.")));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(client.waitForConnected(5000));
    QTRY_COMPARE(server->clientCount(), 1);
    const QString port = QString::number(client.localPort());
    client.close();
    QTRY_COMPARE(server->clientCount(), 0);

    const int added = log.indexOf(QStringLiteral(": Added a client socket: ") + port);
    const int removed = log.indexOf(QStringLiteral(": Removing a client socket: ") + port);
    QVERIFY2(added >= 0 && removed > added, qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void TcpChannelTest::closeAllClientsClosesEachOnce()
{
    LogCapture log;
    auto server = startServer();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        spies.push_back(std::make_unique<QSignalSpy>(clients.back().get(), &QTcpSocket::disconnected));
        clients.back()->connectToHost(QHostAddress::LocalHost, server->serverPort());
    }
    QTRY_COMPARE(server->clientCount(), 3);

    server->closeAllClients();
    server->closeServer();
    QCOMPARE(server->clientCount(), 0);
    QCOMPARE(log.count(QStringLiteral(": Removing a client socket:")), 3);
    QVERIFY(!server->isListening());
    for (auto &spy : spies)
        QTRY_COMPARE(spy->count(), 1);
}

void TcpChannelTest::probe_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("a copy answers") << true
                                    << QStringList{": Attempting to connect to local TCP server.",
                                                   ": TCP client connected.",
                                                   ": Connected to local TCP socket successfully."};
    QTest::newRow("nothing listens")
        << false
        << QStringList{": Attempting to connect to local TCP server.",
                       ": Failed to connect to local TCP socket: \"Connection refused\""};
}

void TcpChannelTest::probe()
{
    QFETCH(bool, listening);
    QFETCH(QStringList, expectedLines);

    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    const quint16 port = other.serverPort();
    if (!listening)
        other.close();

    LogCapture log;
    TcpClient client;
    client.setPort(port);
    int successes = 0;
    int failures = 0;
    client.connectToServer([&] { ++successes; }, [&] { ++failures; });
    QCOMPARE(successes, listening ? 1 : 0);
    QCOMPARE(failures, listening ? 0 : 1);

    int from = 0;
    for (const QString &line : expectedLines) {
        from = log.indexOf(line, from);
        QVERIFY2(from >= 0,
                 qPrintable(line + QLatin1String(" missing in:\n") + log.lines().join(QLatin1Char('\n'))));
    }
    if (listening) {
        client.disconnectFromServer();
        QVERIFY(log.contains(QStringLiteral(": TCP client disconnected.")));
    }
}

void TcpChannelTest::portTakenIsReported()
{
    auto first = startServer();
    LogCapture log;
    TcpServer second;
    second.setPort(first->serverPort());
    second.initServer();
    QVERIFY(!second.isListening());
    QVERIFY(log.contains(
        QStringLiteral(": Failed to start Tavlo tray icon local TCP server. App may malfunction.")));
    second.closeServer();
}

QTEST_GUILESS_MAIN(TcpChannelTest)
#include "tst_tcpchannel.moc"
