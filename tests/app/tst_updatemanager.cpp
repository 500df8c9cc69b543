/*
 * Runs the update check against a local fake server and counts how often the updater announces an
 * update. Each row pairs one server reply with the expected outcome: only a 200 reply whose flag
 * is a JSON true may lead to an announcement. The service address travels through an environment
 * variable, set before the registry and the updater are built.
 */
#include "support/fakehttpserver.h"
#include "support/testregistry.h"
#include "web/update/updatemanager.h"
#include "web/webaccessmanager.h"

#include <QtTest>

using tavlo::test::FakeHttpServer;
using tavlo::web::update::UpdateManager;
using Response = FakeHttpServer::Response;
// QTest keeps column values as QVariant, so the reply type must be known to the meta-type system.
Q_DECLARE_METATYPE(tavlo::test::FakeHttpServer::Response)

class TestUpdateManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();

private:
    QTemporaryDir m_dir;
};

void TestUpdateManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    tavlo::test::TestRegistry::isolateSettings(m_dir.path());
    QCOMPARE(UpdateManager::pathFor(400), QStringLiteral("apps/fa/check/tavlo/400.json"));
}

void TestUpdateManager::answers_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("available");

    QTest::newRow("true") << Response::json(200, R"({"is_update_available":true,"url":"x"})") << true;
    QTest::newRow("false") << Response::json(200, R"({"is_update_available":false})") << false;
    QTest::newRow("true as text") << Response::json(200, R"({"is_update_available":"true"})") << false;
    QTest::newRow("missing") << Response::json(200, R"({})") << false;
    QTest::newRow("not json") << Response::html(200, "yes") << false;
    QTest::newRow("404") << Response::json(404, R"({"is_update_available":true})") << false;
    QTest::newRow("500") << Response::json(500, R"({"is_update_available":true})") << false;
}

void TestUpdateManager::answers()
{
    QFETCH(Response, response);
    QFETCH(bool, available);

    FakeHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("apps/fa/check/tavlo/400.json", response);
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    tavlo::test::TestRegistry registry;
    UpdateManager updater;
    // Both spies attach before the check starts, so neither signal can be missed.
    QSignalSpy update(&updater, &UpdateManager::updateAvailable);
    QSignalSpy requests(&server, &FakeHttpServer::requestReceived);
    updater.checkForUpdate();
    QVERIFY(requests.wait());
    // No signal to wait for when there is no update: a later request on the same manager comes back
    // after the check's reply.
    bool done = false;
    // No response is registered for this path, so either callback may run; both count as the end.
    registry.getWebAccessManager()->get(
        server.baseUrl() + "after", [&](QNetworkReply *, int) { done = true; },
        [&](QNetworkReply *, int) { done = true; });
    QTRY_VERIFY(done);
    // A count of 0 holds even before the reply arrives, so the negative rows prove something only
    // once done is set.
    QTRY_COMPARE(update.size(), available ? 1 : 0);
    // The check was sent before the "after" request, so it is the first one recorded.
    QVERIFY(!server.requests().first().headers.contains("authorization"));
    qunsetenv("TAVLO_SERVICE_URL");
}

QTEST_GUILESS_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
