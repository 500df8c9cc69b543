#include "support/fakehttpserver.h"
#include "support/testregistry.h"
#include "web/auth/apitoken.h"
#include "web/webaccessmanager.h"

#include <QtTest>

using tavlo::test::FakeHttpServer;
using tavlo::test::TestRegistry;
using tavlo::web::WebAccessManager;
using Response = FakeHttpServer::Response;
using Kind = WebAccessManager::ReplyKind;
Q_DECLARE_METATYPE(tavlo::test::FakeHttpServer::Response)

namespace {

// What one request delivered to its callbacks.
struct Outcome
{
    int successes = 0;
    int failures = 0;
    int status = -1;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    tavlo::web::ReplyCallback record(bool success)
    {
        return [this, success](QNetworkReply *reply, int replyStatus) {
            ++(success ? successes : failures);
            status = replyStatus;
            body = reply->readAll();
            error = reply->error();
        };
    }
    int calls() const { return successes + failures; }
};

} // namespace

class TestWebAccessManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusClassification_data();
    void statusClassification();
    void formEncoding_data();
    void formEncoding();
    void headersAndBodies();
    void authorizationHeader();
    void delivery_data();
    void delivery();
    void cutShort_data();
    void cutShort();
    void renewedRequestKeepsItsSize();
    void bodyForLog_data();
    void bodyForLog();
    void crossOriginRedirectIsNotFollowed();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestRegistry> m_registry;
    std::unique_ptr<FakeHttpServer> m_server;
};

void TestWebAccessManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestRegistry::isolateSettings(m_dir.path());
}

void TestWebAccessManager::init()
{
    m_registry = std::make_unique<TestRegistry>();
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
}

void TestWebAccessManager::cleanup()
{
    m_server.reset();
    m_registry.reset();
}

void TestWebAccessManager::statusClassification_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("success");

    QTest::newRow("200") << int(QNetworkReply::NoError) << 200 << true;
    QTest::newRow("204") << int(QNetworkReply::NoError) << 204 << true;
    QTest::newRow("299") << int(QNetworkReply::NoError) << 299 << true;
    QTest::newRow("199") << int(QNetworkReply::NoError) << 199 << false;
    QTest::newRow("300") << int(QNetworkReply::NoError) << 300 << false;
    QTest::newRow("no status") << int(QNetworkReply::NoError) << 0 << false;
    QTest::newRow("404") << int(QNetworkReply::ContentNotFoundError) << 404 << false;
    QTest::newRow("200 cut short") << int(QNetworkReply::OperationCanceledError) << 200 << false;
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0 << false;
}

void TestWebAccessManager::statusClassification()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(bool, success);
    QCOMPARE(WebAccessManager::isSuccessful(QNetworkReply::NetworkError(error), status), success);
}

void TestWebAccessManager::formEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("letters and digits") << "Sara1360" << QByteArray("Sara1360");
    QTest::newRow("blank") << "a b" << QByteArray("a%20b");
    QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
    QTest::newRow("separators") << "x&y=z%" << QByteArray("x%26y%3Dz%25");
    QTest::newRow("persian") << QStringLiteral("رمز") << QByteArray("%D8%B1%D9%85%D8%B2");
}

void TestWebAccessManager::formEncoding()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    form.addQueryItem(QStringLiteral("password"), value);
    form.addQueryItem(QStringLiteral("scope"), QStringLiteral("tavlo"));
    const QByteArray expected = "grant_type=password&password=" + encoded + "&scope=tavlo";
    QCOMPARE(WebAccessManager::encodeForm(form), expected);

    // And as it reaches a server.
    Outcome outcome;
    m_registry->getWebAccessManager()->post(m_server->baseUrl() + "form", form, outcome.record(true),
                                            outcome.record(false),
                                            QStringLiteral("application/x-www-form-urlencoded"));
    QTRY_COMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().body, expected);
    QCOMPARE(m_server->requests().first().header("Content-Type"),
             QByteArray("application/x-www-form-urlencoded"));
}

void TestWebAccessManager::headersAndBodies()
{
    WebAccessManager *manager = m_registry->getWebAccessManager();
    Outcome get, post, put, del;
    m_server->addResponse("item", Response::json(200, "{}"));
    manager->get(m_server->baseUrl() + "item", get.record(true), get.record(false));
    manager->post(m_server->baseUrl() + "item", QStringLiteral("{\"t\":\"سلام\"}"), post.record(true),
                  post.record(false), QStringLiteral("application/json"));
    manager->put(m_server->baseUrl() + "item", QStringLiteral("{}"), put.record(true), put.record(false),
                 QStringLiteral("application/json"));
    manager->deleteResource(m_server->baseUrl() + "item", del.record(true), del.record(false));
    QTRY_COMPARE(get.successes + post.successes + put.successes + del.successes, 4);

    QStringList methods;
    for (const auto &request : m_server->requests()) {
        methods << QString::fromLatin1(request.method);
        QCOMPARE(request.header("User-Agent"), QByteArray("TavloDesktopApplication 4.0"));
        QVERIFY(!request.headers.contains("authorization"));
        if (request.method == "POST") {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(QString::fromUtf8(request.body), QStringLiteral("{\"t\":\"سلام\"}"));
        }
    }
    methods.sort();
    QCOMPARE(methods, QStringList({"DELETE", "GET", "POST", "PUT"}));
}

void TestWebAccessManager::authorizationHeader()
{
    WebAccessManager *manager = m_registry->getWebAccessManager();
    Outcome outcome;

    // No current token: the critical line, and no header at all.
    QTest::ignoreMessage(
        QtCriticalMsg, QRegularExpression("withAuthenticationHeader\\(\\) No API token found, but a request "
                                          "with authentication header made\\.$"));
    manager->withAuthenticationHeader()->get(m_server->baseUrl() + "a", outcome.record(true),
                                             outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 1);
    QVERIFY(!m_server->requests().last().headers.contains("authorization"));

    m_registry->setApiToken(new tavlo::web::auth::ApiToken("Bearer", "first-token", "r", 3600));
    manager->get(m_server->baseUrl() + "b", outcome.record(true), outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 2);
    QVERIFY(!m_server->requests().last().headers.contains("authorization"));

    manager->withAuthenticationHeader()->get(m_server->baseUrl() + "c", outcome.record(true),
                                             outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 3);
    QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer first-token"));

    // The header is for that one request: a later one that did not ask for it (a token request,
    // the update check) goes without it, and the next call takes the token current then.
    m_registry->setApiToken(new tavlo::web::auth::ApiToken("Bearer", "second-token", "r", 3600));
    manager->post(m_server->baseUrl() + "d", QUrlQuery("grant_type=refresh_token"), outcome.record(true),
                  outcome.record(false), QStringLiteral("application/x-www-form-urlencoded"));
    QTRY_COMPARE(outcome.calls(), 4);
    QVERIFY(!m_server->requests().last().headers.contains("authorization"));
    manager->withAuthenticationHeader()->get(m_server->baseUrl() + "e", outcome.record(true),
                                             outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 5);
    QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer second-token"));
}

void TestWebAccessManager::delivery_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200 json") << Response::json(200, "{\"a\":1}") << false << true << 200
                              << QByteArray("{\"a\":1}");
    QTest::newRow("404 json") << Response::json(404, "{\"error\":\"none\"}") << false << false << 404
                              << QByteArray("{\"error\":\"none\"}");
    QTest::newRow("500") << Response::html(500, "<h1>down</h1>") << false << false << 500
                         << QByteArray("<h1>down</h1>");
    QTest::newRow("204 without body") << Response::json(204, "") << false << true << 204 << QByteArray();
    Response chunked = Response::json(200, {});
    chunked.chunks = {"{\"events\":[\"one\",", "\"two\"],", "\"holiday\":true}"};
    QTest::newRow("body in chunks") << chunked << false << true << 200
                                    << QByteArray("{\"events\":[\"one\",\"two\"],\"holiday\":true}");
    QTest::newRow("same-origin redirect")
        << Response::redirect(302, "/target") << false << true << 200 << QByteArray("{\"moved\":true}");
    QTest::newRow("never answers") << Response::hang() << false << false << 0 << QByteArray();
    QTest::newRow("refused") << Response() << true << false << 0 << QByteArray();
}

void TestWebAccessManager::delivery()
{
    QFETCH(Response, response);
    QFETCH(bool, refused);
    QFETCH(bool, success);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    m_server->addResponse("source", response);
    m_server->addResponse("target", Response::json(200, "{\"moved\":true}"));
    WebAccessManager *manager = m_registry->getWebAccessManager();
    // Short only where the server stays silent, so a loaded machine cannot time out the others.
    if (response.neverAnswer)
        manager->setTransferTimeout(500);

    const QString url = refused
                            ? QStringLiteral("http://127.0.0.1:%1/source").arg(FakeHttpServer::closedPort())
                            : m_server->baseUrl() + "source";
    Outcome outcome;
    manager->get(url, outcome.record(true), outcome.record(false));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls(), 1, 10000);
    QCOMPARE(outcome.successes, success ? 1 : 0);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    if (!success && status == 0)
        QVERIFY(outcome.error != QNetworkReply::NoError);
}

void TestWebAccessManager::cutShort_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("kind");     // -1: the request names no kind
    QTest::addColumn<qint64>("limit"); // 0: the request names no size
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::addColumn<int>("bodySize");

    const qint64 megabyte = 1024 * 1024;
    const QString tooLarge = QStringLiteral("Reply larger than %1 bytes\\.");
    const QString defaultTooLarge = tooLarge.arg(WebAccessManager::replyLimit(Kind::Default));

    // Every pause is shorter than the time limit, the whole body takes four times as long.
    Response trickled = Response::json(200, {});
    for (int i = 0; i < 20; ++i)
        trickled.chunks << QByteArray(10, 'x');
    trickled.chunkPauseMs = 100;
    QTest::newRow("trickled beyond the time limit")
        << trickled << -1 << qint64(0) << false << "No complete reply within 500 ms\\." << 0;

    QTest::newRow("500 MB announced")
        << Response::stream(200, 500 * megabyte, false) << -1 << qint64(0) << false << defaultTooLarge << 0;
    QTest::newRow("500 MB chunked") << Response::stream(200, 500 * megabyte, true) << -1 << qint64(0) << false
                                    << defaultTooLarge << 0;
    QTest::newRow("100 MB error body")
        << Response::stream(500, 100 * megabyte, true) << -1 << qint64(0) << false << defaultTooLarge << 0;
    QTest::newRow("at a named size") << Response::stream(200, 1000, true) << -1 << qint64(1000) << true
                                     << QString() << 1000;
    QTest::newRow("a byte past a named size")
        << Response::stream(200, 1001, true) << -1 << qint64(1000) << false << tooLarge.arg(1000) << 0;
    const qint64 tokenLimit = WebAccessManager::replyLimit(Kind::TokenAnswer);
    QTest::newRow("token answer past its kind's size")
        << Response::stream(200, tokenLimit + 1, true) << int(Kind::TokenAnswer) << qint64(0) << false
        << tooLarge.arg(tokenLimit) << 0;
    QTest::newRow("the size is for one request only")
        << Response::stream(200, tokenLimit + 1, true) << -2 << qint64(0) << true << QString()
        << int(tokenLimit + 1);
}

void TestWebAccessManager::cutShort()
{
    QFETCH(Response, response);
    QFETCH(int, kind);
    QFETCH(qint64, limit);
    QFETCH(bool, success);
    QFETCH(QString, warning);
    QFETCH(int, bodySize);

    m_server->addResponse("source", response);
    WebAccessManager *manager = m_registry->getWebAccessManager();
    manager->setTransferTimeout(response.chunks.isEmpty() ? 10000 : 500);
    if (!warning.isEmpty())
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(": " + warning + " Request aborted: \"" +
                                             QRegularExpression::escape(m_server->baseUrl()) + "source\"$"));
    if (kind == -2) {
        // Named for a request that is never sent: the next one takes the default again.
        manager->withReplyLimit(Kind::TokenAnswer);
        Outcome first;
        manager->get(m_server->baseUrl() + "other", first.record(true), first.record(false));
        QTRY_COMPARE(first.calls(), 1);
    } else if (kind >= 0) {
        manager->withReplyLimit(Kind(kind));
    }
    if (limit > 0)
        manager->withReplyLimit(limit);

    Outcome outcome;
    manager->get(m_server->baseUrl() + "source", outcome.record(true), outcome.record(false));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls(), 1, 20000);
    QCOMPARE(outcome.successes, success ? 1 : 0);
    QCOMPARE(outcome.body.size(), bodySize);
    if (!success) {
        // As a lost connection: no status, a network error, nothing of the body.
        QCOMPARE(outcome.status, 0);
        QVERIFY(outcome.error != QNetworkReply::NoError);
    }
}

void TestWebAccessManager::renewedRequestKeepsItsSize()
{
    // Refused, renewed, sent again: the second sending takes the size its caller named, even
    // though the renewal sent a request of its own in between.
    m_server->addResponse("source", Response::json(401, "{}"));
    m_server->addResponse("source", Response::stream(200, 2000, true));
    m_server->addResponse("renew", Response::json(200, "{}"));
    m_registry->setApiToken(new tavlo::web::auth::ApiToken("Bearer", "first-token", "r", 3600));
    WebAccessManager *manager = m_registry->getWebAccessManager();
    int renewals = 0;
    Outcome renewal;
    manager->setUnauthorizedHandler([&](const QString &usedToken, const std::function<void()> &resend) {
        ++renewals;
        QCOMPARE(usedToken, QStringLiteral("first-token"));
        manager->get(m_server->baseUrl() + "renew", renewal.record(true), renewal.record(false));
        m_registry->setApiToken(new tavlo::web::auth::ApiToken("Bearer", "second-token", "r", 3600));
        QTimer::singleShot(0, manager, resend);
    });
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(": Reply larger than 1000 bytes\\. Request aborted: "));

    Outcome outcome;
    manager->withReplyLimit(1000);
    manager->withAuthenticationHeader()->get(m_server->baseUrl() + "source", outcome.record(true),
                                             outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 1);
    QCOMPARE(renewals, 1);
    QCOMPARE(outcome.failures, 1);
    QCOMPARE(outcome.status, 0);
    const auto sent = m_server->requestsFor("source");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last().header("Authorization"), QByteArray("Bearer second-token"));
    QTRY_COMPARE(renewal.successes, 1);
}

void TestWebAccessManager::bodyForLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");

    const QByteArray prefix(WebAccessManager::LoggedBodyPrefix, 'a');
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("short json") << QByteArray(R"({"error":"invalid_grant"})")
                                << QStringLiteral(R"({"error":"invalid_grant"})");
    QTest::newRow("exactly the prefix") << prefix << QString::fromLatin1(prefix);
    QTest::newRow("one byte more") << prefix + 'b' << QString::fromLatin1(prefix) + "... (201 bytes in all)";
    QTest::newRow("100 MB") << prefix + QByteArray(100 * 1024 * 1024, 'b')
                            << QString::fromLatin1(prefix) + "... (104857800 bytes in all)";
}

void TestWebAccessManager::bodyForLog()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    QCOMPARE(WebAccessManager::bodyForLog(body), logged);
}

void TestWebAccessManager::crossOriginRedirectIsNotFollowed()
{
    FakeHttpServer other;
    QVERIFY(other.listen());
    other.addResponse("steal", Response::json(200, "{}"));
    m_server->addResponse("source", Response::redirect(302, other.baseUrl().toUtf8() + "steal"));
    m_registry->setApiToken(new tavlo::web::auth::ApiToken("Bearer", "secret-token", "r", 3600));

    Outcome outcome;
    m_registry->getWebAccessManager()->withAuthenticationHeader()->get(
        m_server->baseUrl() + "source", outcome.record(true), outcome.record(false));
    QTRY_COMPARE(outcome.calls(), 1);
    QCOMPARE(outcome.failures, 1);
    QCOMPARE(outcome.status, 302);
    QVERIFY(other.requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestWebAccessManager)
#include "tst_webaccessmanager.moc"
