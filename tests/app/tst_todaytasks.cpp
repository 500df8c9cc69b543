#include "support/fakehttpserver.h"
#include "support/serviceprocess.h"
#include "support/testregistry.h"
#include "ui/tasks/todaytasks.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"

#include <QtTest>

using tavlo::test::FakeHttpServer;
using tavlo::test::TestRegistry;
using tavlo::ui::tasks::TodayTasks;
using Response = FakeHttpServer::Response;

class TestTodayTasks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void requestBody_data();
    void requestBody();
    void unusualListReplies();
    void failuresChangeNothing();
    void deleteMatchesNumericIdsOnly();
    void realServiceRoundTrip();

private:
    QTemporaryDir m_dir;
};

void TestTodayTasks::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestRegistry::isolateSettings(m_dir.path());
}

void TestTodayTasks::cleanup()
{
    qunsetenv("TAVLO_SERVICE_URL");
}

void TestTodayTasks::requestBody_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("triggerDate");
    QTest::addColumn<QString>("triggerTime");
    QTest::addColumn<QJsonValue>("expectedDescription");
    QTest::addColumn<QJsonValue>("expectedDate");
    QTest::addColumn<QJsonValue>("expectedTime");

    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("title only") << QString() << -1 << QString() << null << null << null;
    QTest::newRow("blank description") << "   \t " << -1 << "  " << null << null << null;
    QTest::newRow("trimmed description, time as typed") << "  buy bread \n"
                                                        << 1700000000 << " 08:30 " << QJsonValue("buy bread")
                                                        << QJsonValue(1700000000) << QJsonValue(" 08:30 ");
    QTest::newRow("date zero is a date")
        << "x" << 0 << "10:00" << QJsonValue("x") << QJsonValue(0) << QJsonValue("10:00");
}

void TestTodayTasks::requestBody()
{
    QFETCH(QString, description);
    QFETCH(int, triggerDate);
    QFETCH(QString, triggerTime);
    QFETCH(QJsonValue, expectedDescription);
    QFETCH(QJsonValue, expectedDate);
    QFETCH(QJsonValue, expectedTime);

    const QJsonObject body =
        QJsonDocument::fromJson(
            TodayTasks::taskBody(" Title ", description, triggerDate, triggerTime).toUtf8())
            .object();
    QCOMPARE(body.keys(), QStringList({"description", "title", "trigger_date", "trigger_time"}));
    QCOMPARE(body.value("title"), QJsonValue(" Title "));
    QCOMPARE(body.value("description"), expectedDescription);
    QCOMPARE(body.value("trigger_date"), expectedDate);
    QCOMPARE(body.value("trigger_time"), expectedTime);
}

void TestTodayTasks::unusualListReplies()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    TestRegistry registry;
    TodayTasks tasks;
    QCOMPARE(tasks.getPageCount(), 0);
    QCOMPARE(tasks.getCurrentPage(), 0);
    QSignalSpy changed(&tasks, &TodayTasks::tasksChanged);
    QSignalSpy pagination(&tasks, &TodayTasks::paginationChanged);

    // No pagination headers: both read 0.
    server.addResponse("apps/fa/tavlo-v4/tasks.json?page=1", Response::json(200, R"([{"id":1},{"id":2}])"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("No API token found"));
    tasks.reload(1);
    QVERIFY(pagination.wait());
    QCOMPARE(tasks.getTasks().size(), 2);
    QCOMPARE(pagination.takeFirst(), QVariantList({0, 0}));

    // A body that is not an array empties the list on reload.
    server.addResponse("apps/fa/tavlo-v4/tasks.json?page=3", Response::html(200, "<p>maintenance</p>"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("No API token found"));
    tasks.reload(3);
    QVERIFY(pagination.wait());
    QVERIFY(tasks.getTasks().isEmpty());
    QCOMPARE(changed.last().first().toList(), QVariantList());
}

void TestTodayTasks::failuresChangeNothing()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    TestRegistry registry;
    registry.setApiToken(new tavlo::web::auth::ApiToken("Bearer", "t", "r", 60));
    TodayTasks tasks;
    server.addResponse("apps/fa/tavlo-v4/tasks.json?page=1",
                       Response::json(200, R"([{"id":5,"title":"a"}])"));
    server.addResponse("apps/fa/tavlo-v4/tasks.json?page=2", Response::json(500, "{}"));
    server.addResponse("apps/fa/tavlo-v4/tasks.json", Response::json(422, "{}"), "POST");
    server.addResponse("apps/fa/tavlo-v4/tasks/5.json", Response::json(404, "{}"));
    QSignalSpy changed(&tasks, &TodayTasks::tasksChanged);
    tasks.reload();
    QVERIFY(changed.wait());

    QSignalSpy listFailed(&tasks, &TodayTasks::listTasksFailed);
    QSignalSpy created(&tasks, &TodayTasks::createTaskResult);
    QSignalSpy edited(&tasks, &TodayTasks::editTaskResult);
    QSignalSpy deleted(&tasks, &TodayTasks::deleteTaskResult);
    tasks.append(2);
    tasks.createTask("new");
    tasks.editTask(5, "changed");
    tasks.deleteTask(5);
    QTRY_COMPARE(listFailed.size() + created.size() + edited.size() + deleted.size(), 4);
    QCOMPARE(listFailed.first(), QVariantList({2, 500}));
    QCOMPARE(created.first(), QVariantList({false}));
    QCOMPARE(edited.first(), QVariantList({5, false}));
    QCOMPARE(deleted.first(), QVariantList({5, false}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(tasks.getTasks().size(), 1);
    QCOMPARE(tasks.getTasks().first().toMap().value("title"), QVariant("a"));
}

void TestTodayTasks::deleteMatchesNumericIdsOnly()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    TestRegistry registry;
    registry.setApiToken(new tavlo::web::auth::ApiToken("Bearer", "t", "r", 60));
    TodayTasks tasks;
    server.addResponse("apps/fa/tavlo-v4/tasks.json?page=1",
                       Response::json(200, R"([{"id":"5","title":"text id"},{"id":5.5,"title":"fraction"},)"
                                           R"({"id":5,"title":"number"}])"));
    server.addResponse("apps/fa/tavlo-v4/tasks/5.json", Response::json(204, ""), "DELETE");
    server.addResponse("apps/fa/tavlo-v4/tasks/99.json", Response::json(204, ""), "DELETE");
    QSignalSpy changed(&tasks, &TodayTasks::tasksChanged);
    QSignalSpy deleted(&tasks, &TodayTasks::deleteTaskResult);
    tasks.reload();
    QVERIFY(changed.wait());

    auto titles = [&tasks]() {
        QStringList list;
        for (const QVariant &record : tasks.getTasks())
            list << record.toMap().value("title").toString();
        return list;
    };
    // Only a whole JSON number is an id; the text "5" and 5.5 read as 0.
    tasks.deleteTask(5);
    QVERIFY(deleted.wait());
    QCOMPARE(deleted.takeFirst(), QVariantList({5, true}));
    QCOMPARE(titles(), QStringList({"text id", "fraction"}));

    // An id that is not listed still reports the service's success.
    tasks.deleteTask(99);
    QVERIFY(deleted.wait());
    QCOMPARE(deleted.takeFirst(), QVariantList({99, true}));
    QCOMPARE(changed.size(), 3);
    QCOMPARE(titles(), QStringList({"text id", "fraction"}));
}

void TestTodayTasks::realServiceRoundTrip()
{
    tavlo::test::ServiceProcess service;
    QVERIFY(service.start());
    QVERIFY(service.addUser("sara", "pw-123456"));
    qputenv("TAVLO_SERVICE_URL", service.baseUrl().toUtf8());
    TestRegistry registry;
    QSignalSpy login(registry.getOAuth2(), &tavlo::web::auth::OAuth2::loginResult);
    registry.getOAuth2()->login("sara", "pw-123456");
    QVERIFY(login.wait(10000));
    QVERIFY(login.first().first().toBool());

    TodayTasks tasks;
    QSignalSpy created(&tasks, &TodayTasks::createTaskResult);
    QSignalSpy pagination(&tasks, &TodayTasks::paginationChanged);
    for (int i = 1; i <= 13; ++i)
        tasks.createTask(QStringLiteral("note %1").arg(i), i == 1 ? "  first  " : QString(),
                         i == 1 ? 1700000000 : -1, i == 1 ? "08:30:00" : QString());
    QTRY_COMPARE_WITH_TIMEOUT(created.size(), 13, 20000);
    for (const auto &result : created)
        QVERIFY(result.first().toBool());
    QCOMPARE(tasks.getTasks().size(), 13);

    tasks.reload(1);
    QVERIFY(pagination.wait(10000));
    QCOMPARE(pagination.takeFirst(), QVariantList({2, 1}));
    QCOMPARE(tasks.getTasks().size(), 12);
    tasks.append(2);
    QVERIFY(pagination.wait(10000));
    QCOMPARE(pagination.takeFirst(), QVariantList({2, 2}));
    QCOMPARE(tasks.getTasks().size(), 13);

    QVariantMap first;
    for (const QVariant &record : tasks.getTasks()) {
        if (record.toMap().value("title") == QLatin1String("note 1"))
            first = record.toMap();
    }
    QCOMPARE(first.value("description"), QVariant("first"));
    QCOMPARE(first.value("trigger_date").toLongLong(), 1700000000LL);
    QCOMPARE(first.value("trigger_time"), QVariant("08:30:00"));
    const int id = first.value("id").toInt();
    QVERIFY(id > 0);

    // Editing with fewer arguments clears the omitted fields.
    QSignalSpy edited(&tasks, &TodayTasks::editTaskResult);
    tasks.editTask(id, "note 1 edited");
    QVERIFY(edited.wait(10000));
    QCOMPARE(edited.first(), QVariantList({id, true}));
    QVariantMap stored;
    for (const QVariant &record : tasks.getTasks()) {
        if (record.toMap().value("id").toInt() == id)
            stored = record.toMap();
    }
    QCOMPARE(stored.value("title"), QVariant("note 1 edited"));
    QVERIFY(stored.value("description").isNull());
    QVERIFY(stored.value("trigger_date").isNull());

    QSignalSpy deleted(&tasks, &TodayTasks::deleteTaskResult);
    tasks.deleteTask(id);
    QVERIFY(deleted.wait(10000));
    QCOMPARE(deleted.first(), QVariantList({id, true}));
    QCOMPARE(tasks.getTasks().size(), 12);
    tasks.reload(1);
    QVERIFY(pagination.wait(10000));
    QCOMPARE(pagination.takeFirst(), QVariantList({1, 1}));
    QCOMPARE(tasks.getTasks().size(), 12);
}

QTEST_GUILESS_MAIN(TestTodayTasks)
#include "tst_todaytasks.moc"
