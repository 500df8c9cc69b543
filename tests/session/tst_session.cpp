/*
 * Drives sign-in, token renewal and authenticated requests through the program's own objects, and
 * judges them by the replies and by the log the service writes. init() prepares a service with a
 * fresh log, the slot starts it, and signIn() builds a registry pointed at it through an
 * environment variable. send() then returns at once and fills an Answer from the event loop, so a
 * slot has to wait before it reads one. The log is counted only after the service has been
 * stopped. The last slot uses a fake server instead, to give an answer the service would not.
 */
#include "session/session.h"
#include "session/tokenstore.h"
#include "settings/settingsmanager.h"
#include "support/fakehttpserver.h"
#include "support/serviceprocess.h"
#include "support/testregistry.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QtTest>

using tavlo::session::Session;
using tavlo::test::FakeHttpServer;
using tavlo::test::ServiceProcess;
using tavlo::test::TestRegistry;

namespace {

const QString TokenRequest = QStringLiteral(": Request: POST /user/fa/oauth2/access/token.json");
// The spaces keep the text from matching digits inside a longer number, such as 14012.
const QString Refused401 = QStringLiteral(" 401 ");
const QString TasksPath = QStringLiteral("apps/fa/tavlo-v4/tasks.json");

// A status of -1 means that no reply has come yet; the waits below test for 0 or more. send()
// keeps a pointer to the object, so it has to live until the callback has run.
struct Answer
{
    int status = -1;
    QByteArray body;
};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renewalWhileRunning_data();
    void renewalWhileRunning();
    void renewsBeforeExpiry();
    void answerWithoutRefreshToken();

private:
    bool signIn();
    // One authenticated request through the program's request layer.
    void send(const QByteArray &verb, const QString &path, const QByteArray &body, Answer *answer);
    // Refreshes the stored pair as the other program would and stores the new one.
    bool renewElsewhere();
    QStringList serviceLog() const;
    int count(const QString &text) const;

    QTemporaryDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<TestRegistry> m_registry;
    QString m_log;
};

// The settings and the logs share one directory for the whole run. Settings therefore outlast a
// single slot, which is why cleanup() logs out.
void TestSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestRegistry::isolateSettings(m_dir.path());
}

void TestSession::init()
{
    // Slots without data rows have no tag and share the name "service-.log", so the old file has
    // to go or its lines would be counted again.
    m_log = m_dir.filePath(QStringLiteral("service-%1.log").arg(QTest::currentDataTag()));
    QFile::remove(m_log);
    // Not started here, because renewsBeforeExpiry() passes its own option and
    // answerWithoutRefreshToken() does not start it at all.
    m_service = std::make_unique<ServiceProcess>();
    m_service->setLogFile(m_log);
}

// Also runs after a slot that failed early, when there may be no registry yet. Logging out needs
// the registry, and the registry goes before the service it talks to.
void TestSession::cleanup()
{
    if (m_registry)
        m_registry->getOAuth2()->logout();
    m_registry.reset();
    m_service.reset();
    qunsetenv("TAVLO_SERVICE_URL");
}

// Needs a started service. The address is set before the registry is built, so that its objects
// find it from the start. The space in the password also checks that the login form is encoded
// properly.
bool TestSession::signIn()
{
    if (!m_service->addUser(QStringLiteral("sara"), QStringLiteral("pass word")))
        return false;
    qputenv("TAVLO_SERVICE_URL", m_service->baseUrl().toUtf8());
    m_registry = std::make_unique<TestRegistry>();
    bool done = false;
    bool ok = false;
    m_registry->getOAuth2()->login(QStringLiteral("sara"), QStringLiteral("pass word"),
                                   [&](bool result, const QString &) {
                                       ok = result;
                                       done = true;
                                   });
    // Waiting runs the event loop, without which the callback could not arrive. A timeout and a
    // refused login both return false.
    return QTest::qWaitFor([&] { return done; }, 30000) && ok;
}

// Queues the request and returns. One callback serves success and failure alike, so a 401 ends up
// in the Answer like any other status, and a null reply leaves the body empty. A verb other than
// GET or POST is sent as PUT.
void TestSession::send(const QByteArray &verb, const QString &path, const QByteArray &body, Answer *answer)
{
    auto *manager = m_registry->getWebAccessManager();
    const QString url = m_registry->getUrlManager()->getUrl(path);
    auto done = [answer](QNetworkReply *reply, int status) {
        answer->status = status;
        answer->body = reply ? reply->readAll() : QByteArray();
    };
    const QString json = QStringLiteral("application/json");
    if (verb == "GET")
        manager->withAuthenticationHeader()->get(url, done, done);
    else if (verb == "POST")
        manager->withAuthenticationHeader()->post(url, QString::fromUtf8(body), done, done, json);
    else
        manager->withAuthenticationHeader()->put(url, QString::fromUtf8(body), done, done, json);
}

// Trades the stored refresh token for a new pair and saves it in the same settings, while the
// running program is told nothing. Returns false on a timeout or a network error and then leaves
// the stored pair alone.
bool TestSession::renewElsewhere()
{
    tavlo::session::TokenStore store(m_registry->getSettingsManager());
    const tavlo::session::StoredToken stored = store.load();
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), stored.refreshToken);
    // A network manager of its own keeps this request out of the program's request layer, with its
    // authentication and renewal.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_registry->getUrlManager()->getTokenUrl()));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.post(request, tavlo::web::WebAccessManager::encodeForm(form));
    // No event loop runs between the post and this line, so the signal can't be missed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(30000) || reply->error() != QNetworkReply::NoError)
        return false;
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    tavlo::web::auth::ApiToken token(answer.value(QStringLiteral("token_type")).toString(),
                                     answer.value(QStringLiteral("access_token")).toString(),
                                     answer.value(QStringLiteral("refresh_token")).toString(),
                                     answer.value(QStringLiteral("expires_in")).toInt());
    // The lifetime in the answer is relative, so it is counted from the local clock and not from
    // the service's, which the test has moved ahead.
    store.save(token, QDateTime::currentSecsSinceEpoch());
    return true;
}

// A log that can't be opened gives an empty list, so the counts built on it are 0.
QStringList TestSession::serviceLog() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// Counts lines that contain the text, not occurrences: a line that holds it twice adds 1.
int TestSession::count(const QString &text) const
{
    int n = 0;
    for (const QString &line : serviceLog())
        n += line.contains(text) ? 1 : 0;
    return n;
}

void TestSession::renewalWhileRunning_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens between sign-in and the requests
    QTest::addColumn<int>("refreshes");     // refresh grants this program sends
    QTest::addColumn<bool>("signedOut");

    // The clock is moved ahead in all three rows, so the access token has expired in each. They
    // differ in what a renewal finds: a usable refresh token, a newer pair already stored, or a
    // session that has ended.
    QTest::newRow("token expired") << "expire" << 1 << false;
    QTest::newRow("other program renewed first") << "other" << 0 << false;
    QTest::newRow("sessions ended on the service") << "passwd" << 2 << true;
}

// Follows a running program from an expired token to either a quiet recovery or a signed-out
// session, then checks in the log how many renewals and refusals that took.
void TestSession::renewalWhileRunning()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, refreshes);
    QFETCH(bool, signedOut);

    QVERIFY(m_service->start());
    QVERIFY(signIn());
    Session *session = m_registry->getSession();
    QVERIFY(session->isActive());
    QSignalSpy ended(session, &Session::signedOut);
    const int grantsAtSignIn = count(TokenRequest);

    // Moves only the service's clock, one second past an hour. The program's own clock stays, so
    // it still sends the old token and learns of the expiry from a 401.
    QVERIFY(m_service->advanceClock(3601));
    if (meanwhile == "other")
        QVERIFY(renewElsewhere());
    if (meanwhile == "passwd")
        QCOMPARE(m_service->runCommand({"user", "passwd", "sara"}, "new pass word\n"), 0);
    // Taken after renewElsewhere(), so that the other program's grant is not counted as one of
    // ours.
    const int grantsBefore = count(TokenRequest);

    // Three requests at once, a reminder created and then edited: one renewal serves them all.
    Answer list, second, created;
    // The three calls return without running the event loop, so all are under way before the first
    // 401 can be handled.
    send("GET", TasksPath + QStringLiteral("?page=1"), {}, &list);
    send("GET", TasksPath + QStringLiteral("?page=1"), {}, &second);
    send("POST", TasksPath, R"({"title":"Dentist","trigger_date":null,"trigger_time":"10:00:00"})", &created);
    QTRY_VERIFY_WITH_TIMEOUT(list.status >= 0 && second.status >= 0 && created.status >= 0, 30000);
    if (signedOut) {
        QCOMPARE(list.status, 401);
        QCOMPARE(created.status, 401);
        // The signal may follow the callbacks, hence the retry. Three refused requests must still
        // give a single signedOut.
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!session->isActive());
    } else {
        QCOMPARE(list.status, 200);
        QCOMPARE(second.status, 200);
        QCOMPARE(created.status, 201);
        const qint64 id = QJsonDocument::fromJson(created.body).object().value("id").toVariant().toLongLong();
        Answer edited;
        // Sent after the renewal, so it has to succeed with the new token at the first attempt; a
        // refusal would show in the count at the end.
        send("PUT", QStringLiteral("apps/fa/tavlo-v4/tasks/%1.json").arg(id),
             R"({"title":"Dentist at eleven","trigger_date":null,"trigger_time":"11:00:00"})", &edited);
        QTRY_VERIFY_WITH_TIMEOUT(edited.status >= 0, 30000);
        QCOMPARE(edited.status, 200);
        QVERIFY(ended.isEmpty());
        QVERIFY(session->isActive());
        // What is current is what both programs find stored.
        QCOMPARE(tavlo::session::TokenStore(m_registry->getSettingsManager()).load().accessToken,
                 m_registry->getApiToken()->getAccessToken());
    }
    // Stopping first means that no more lines can be added to the log while it is counted.
    m_service->stop();
    QCOMPARE(count(TokenRequest) - grantsBefore, refreshes);
    Q_UNUSED(grantsAtSignIn)
    // Each refused request is followed by the renewal, never by a second refused attempt of its own.
    int refusedRequests = 0;
    // A line has to hold both the path and the status, so a 401 from the token address is left
    // out.
    for (const QString &line : serviceLog())
        refusedRequests +=
            line.contains(QLatin1String("/apps/fa/tavlo-v4/tasks")) && line.contains(Refused401);
    // The three first requests are refused once each and then repeated with success, which makes
    // 3; the PUT adds none. When signed out, the repeats are refused as well: 3 + 3 = 6.
    QCOMPARE(refusedRequests, signedOut ? 6 : 3);
}

void TestSession::renewsBeforeExpiry()
{
    // With a lifetime of 5 seconds the renewal happens in real time, and the 20-second wait below
    // leaves ample room for it.
    QVERIFY(m_service->start({"--access-token-lifetime", "5"}));
    QVERIFY(signIn());
    QSignalSpy renewed(m_registry->getSession(), &Session::renewed);
    const QString first = m_registry->getApiToken()->getAccessToken();
    // Nothing is requested during this wait, so the renewal has to come from the session itself
    // and not from a 401.
    QVERIFY(renewed.wait(20000));
    QVERIFY(m_registry->getApiToken()->getAccessToken() != first);
    Answer list;
    send("GET", TasksPath + QStringLiteral("?page=1"), {}, &list);
    QTRY_VERIFY_WITH_TIMEOUT(list.status >= 0, 30000);
    QCOMPARE(list.status, 200);
    m_service->stop();
    // Renewed ahead of time: no request was refused.
    QCOMPARE(count(Refused401), 0);
}

void TestSession::answerWithoutRefreshToken()
{
    // This session lasts as long as its access token; then the user signs in again.
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("user/fa/oauth2/access/token.json",
                       FakeHttpServer::Response::json(200, R"({"token_type":"Bearer","access_token":"only",)"
                                                           R"("expires_in":3600})"));
    // This refusal is what the second start meets when it tries the stored access token.
    server.addResponse("apps/fa/tavlo-v4/settings/get.html", FakeHttpServer::Response::json(401, "{}"));
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    m_registry = std::make_unique<TestRegistry>();
    // Planted before the login to show that an answer without a refresh token removes an older one
    // instead of leaving it to be used.
    m_registry->getSettingsManager()->setValue(QStringLiteral("auth/token/refresh_token"),
                                               QStringLiteral("stale"));
    QSignalSpy results(m_registry->getOAuth2(), &tavlo::web::auth::OAuth2::loginResult);
    m_registry->getOAuth2()->login(QStringLiteral("sara"), QStringLiteral("pw"));
    QVERIFY(results.wait());
    QCOMPARE(results.first().first().toBool(), true);
    const tavlo::session::StoredToken stored =
        tavlo::session::TokenStore(m_registry->getSettingsManager()).load();
    QCOMPARE(stored.accessToken, QStringLiteral("only"));
    // Stricter than isEmpty(), which would also accept a stored empty string.
    QVERIFY(stored.refreshToken.isNull());

    // The next start: the stored access token is refused and nothing can renew it.
    m_registry.reset();
    // A new registry over the same settings acts as a restart: it knows only what was stored.
    m_registry = std::make_unique<TestRegistry>();
    Session::Result result;
    bool done = false;
    m_registry->getSession()->signIn([&](const Session::Result &r) {
        result = r;
        done = true;
    });
    QTRY_VERIFY(done);
    QCOMPARE(result.outcome, Session::Outcome::Refused);
    // The one request is the login's own. A second would mean that the restart tried to renew
    // without a refresh token.
    QCOMPARE(server.requestsFor("user/fa/oauth2/access/token.json").size(), 1);
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
