#include "web/url/urlmanager.h"

#include <QtTest>

using tavlo::web::url::UrlManager;

class TestUrlManager : public QObject
{
    Q_OBJECT
private slots:
    void resolveBaseUrl_data();
    void resolveBaseUrl();
    void joinsByConcatenation();
    void environmentOverride();
};

void TestUrlManager::resolveBaseUrl_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("rejected");

    const QString builtIn = QStringLiteral("https://built.in/");
    QTest::newRow("none") << QString() << builtIn << false;
    QTest::newRow("https") << "https://example.org/api/"
                           << "https://example.org/api/" << false;
    QTest::newRow("https without final slash") << "https://example.org/api"
                                               << "https://example.org/api/" << false;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/"
                                      << "http://127.0.0.1:8080/" << false;
    QTest::newRow("http localhost") << "http://localhost:9/"
                                    << "http://localhost:9/" << false;
    QTest::newRow("http loopback v6") << "http://[::1]:80/"
                                      << "http://[::1]:80/" << false;
    QTest::newRow("http remote") << "http://example.org/" << builtIn << true;
    QTest::newRow("http private range") << "http://192.168.1.2/" << builtIn << true;
    QTest::newRow("other scheme") << "ftp://example.org/" << builtIn << true;
    QTest::newRow("relative") << "example.org/api/" << builtIn << true;
    QTest::newRow("user info") << "https://user:secret@example.org/" << builtIn << true;
    QTest::newRow("query") << "https://example.org/?a=b" << builtIn << true;
}

void TestUrlManager::resolveBaseUrl()
{
    QFETCH(QString, override);
    QFETCH(QString, expected);
    QFETCH(bool, rejected);

    QString reason;
    QCOMPARE(UrlManager::resolveBaseUrl(QStringLiteral("https://built.in/"), override, &reason), expected);
    QCOMPARE(!reason.isEmpty(), rejected);
}

void TestUrlManager::joinsByConcatenation()
{
    qunsetenv("TAVLO_SERVICE_URL");
    const UrlManager urls;
    QVERIFY(urls.getBaseUrl().startsWith(QLatin1String("https://")));
    QVERIFY(urls.getBaseUrl().endsWith(QLatin1Char('/')));
    QCOMPARE(urls.getUrl("apps/fa/tavlo-v4/settings/get.html"),
             urls.getBaseUrl() + "apps/fa/tavlo-v4/settings/get.html");
    QCOMPARE(urls.getUrl("/x"), urls.getBaseUrl() + "/x");
    QCOMPARE(urls.getTokenUrl(), urls.getBaseUrl() + "user/fa/oauth2/access/token.json");
}

void TestUrlManager::environmentOverride()
{
    qputenv("TAVLO_SERVICE_URL", "http://127.0.0.1:4242/");
    QCOMPARE(UrlManager().getTokenUrl(),
             QStringLiteral("http://127.0.0.1:4242/user/fa/oauth2/access/token.json"));

    qputenv("TAVLO_SERVICE_URL", "http://tavlo.example/");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(": Ignoring TAVLO_SERVICE_URL:"));
    QVERIFY(UrlManager().getBaseUrl().startsWith(QLatin1String("https://")));
    qunsetenv("TAVLO_SERVICE_URL");
}

QTEST_GUILESS_MAIN(TestUrlManager)
#include "tst_urlmanager.moc"
