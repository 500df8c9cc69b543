#include "date/clock.h"
#include "date/events/todayevents.h"
#include "support/fakehttpserver.h"
#include "support/serviceprocess.h"
#include "support/testregistry.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"

#include <QtTest>

using tavlo::date::Clock;
using tavlo::date::events::TodayEvents;
using tavlo::test::FakeHttpServer;
using tavlo::test::TestRegistry;
using Response = FakeHttpServer::Response;

namespace {
// 1398/01/05 in the Jalali calendar.
const QDateTime Nowruz5(QDate(2019, 3, 25), QTime(12, 0), Qt::LocalTime);
const QByteArray Nowruz5Path = "/apps/fa/tavlo-v4/calendar-event/1398/01/05.json";
} // namespace

class TestTodayEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void pathOfToday();
    void nextReload_data();
    void nextReload();
    void repliesAndFailures();
    void reloadsAfterMidnight();
    void realServiceOccasions();

private:
    QTemporaryDir m_dir;
};

void TestTodayEvents::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestRegistry::isolateSettings(m_dir.path());
}

void TestTodayEvents::cleanup()
{
    Clock::reset();
    qunsetenv("TAVLO_SERVICE_URL");
}

void TestTodayEvents::pathOfToday()
{
    QCOMPARE(TodayEvents::pathFor("1398", "01", "05"),
             QStringLiteral("apps/fa/tavlo-v4/calendar-event/1398/01/05.json"));
}

void TestTodayEvents::nextReload_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<qint64>("wake");

    QTest::newRow("evening") << QDateTime(QDate(2019, 3, 25), QTime(23, 59, 58), Qt::LocalTime)
                             << qint64(3000) << qint64(3000);
    // A sleeping computer stops the timer's clock: it wakes at least hourly to look at the date.
    QTest::newRow("morning") << QDateTime(QDate(2019, 3, 25), QTime(0, 0, 1), Qt::LocalTime)
                             << qint64(86399000 + 1000) << qint64(3600000);
    // The test runs in Asia/Tehran, where the clocks went from 00:00 to 01:00 on 2021-03-22: the
    // next day begins an hour after 23:00.
    QTest::newRow("midnight skipped") << QDateTime(QDate(2021, 3, 21), QTime(23, 0), Qt::LocalTime)
                                      << qint64(3600000 + 1000) << qint64(3600000);
}

void TestTodayEvents::nextReload()
{
    QFETCH(QDateTime, now);
    QFETCH(qint64, msecs);
    QFETCH(qint64, wake);
    QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Tehran"));
    QVERIFY(!QDateTime(QDate(2021, 3, 22), QTime(0, 0), Qt::LocalTime).isValid()); // the fixture hits the gap
    Clock::setFixed(now);
    QCOMPARE(TodayEvents::msecsToNextReload(), msecs);
    QCOMPARE(TodayEvents::msecsToNextWake(), wake);
}

void TestTodayEvents::repliesAndFailures()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    Clock::setFixed(Nowruz5);
    TestRegistry registry;
    registry.setApiToken(new tavlo::web::auth::ApiToken("Bearer", "tok", "r", 60));
    TodayEvents events;
    QVERIFY(events.getEvents().isEmpty());
    QVERIFY(!events.isHoliday());

    server.addResponse(Nowruz5Path,
                       Response::json(200, R"({"holiday":true,"events":["عید نوروز","روز دوم"],)"
                                           R"("persianDate":"۵ فروردین ۱۳۹۸","islamicDate":7})"));
    server.addResponse(Nowruz5Path, Response::json(404, "{}"));
    server.addResponse(Nowruz5Path, Response::html(200, "<html></html>"));
    QSignalSpy changed(&events, &TodayEvents::eventsChanged);

    events.reload();
    QVERIFY(changed.wait());
    const QVariantList occasions{QStringLiteral("عید نوروز"), QStringLiteral("روز دوم")};
    QCOMPARE(changed.takeFirst(), QVariantList({occasions, true}));
    QCOMPARE(events.property("events").toList(), occasions);
    QVERIFY(events.property("holiday").toBool());
    QCOMPARE(events.getPersianDate(), QStringLiteral("۵ فروردین ۱۳۹۸"));
    QCOMPARE(events.getIslamicDate(), QString());
    QCOMPARE(events.getGregorianDate(), QString());
    QCOMPARE(server.requests().first().header("Authorization"), QByteArray("Bearer tok"));

    // A failure keeps the last values and says nothing.
    events.reload();
    QTRY_COMPARE(server.requests().size(), 2);
    events.reload();
    QVERIFY(changed.wait());
    QCOMPARE(changed.size(), 1);
    // The third answer is not JSON: everything back to the defaults.
    QCOMPARE(changed.first(), QVariantList({QVariantList(), false}));
    QCOMPARE(events.getPersianDate(), QString());
}

void TestTodayEvents::reloadsAfterMidnight()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    qputenv("TAVLO_SERVICE_URL", server.baseUrl().toUtf8());
    Clock::setFixed(QDateTime(QDate(2019, 3, 25), QTime(23, 59, 59, 900), Qt::LocalTime));
    TestRegistry registry;
    registry.setApiToken(new tavlo::web::auth::ApiToken("Bearer", "tok", "r", 60));
    server.addResponse("/apps/fa/tavlo-v4/calendar-event/1398/01/06.json",
                       Response::json(200, R"({"events":["x"]})"));

    TodayEvents events;
    QSignalSpy changed(&events, &TodayEvents::eventsChanged);
    // Midnight passes while the object waits; nobody calls reload().
    Clock::setFixed(QDateTime(QDate(2019, 3, 26), QTime(0, 0, 1), Qt::LocalTime));
    QVERIFY(changed.wait(5000));
    QCOMPARE(events.getEvents(), QVariantList{"x"});
}

void TestTodayEvents::realServiceOccasions()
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

    // 1 Farvardin: Nowruz, a public holiday.
    Clock::setFixed(QDateTime(QDate(2019, 3, 21), QTime(10, 0), Qt::LocalTime));
    TodayEvents events;
    QSignalSpy changed(&events, &TodayEvents::eventsChanged);
    events.reload();
    QVERIFY(changed.wait(10000));
    QVERIFY(events.isHoliday());
    QVERIFY(!events.getEvents().isEmpty());
    QVERIFY(!events.getPersianDate().isEmpty());
    QVERIFY(!events.getGregorianDate().isEmpty());
    QVERIFY(!events.getIslamicDate().isEmpty());
}

QTEST_GUILESS_MAIN(TestTodayEvents)
#include "tst_todayevents.moc"
