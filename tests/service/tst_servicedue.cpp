// The three due-reminder queries at the edges of their five-minute window.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

namespace {
const QTimeZone kTehran("Asia/Tehran");

// Unix seconds of a local moment in Tehran; 1398/01/05 is 2019-03-25.
qint64 tehran(const QDate &date, const QTime &time = QTime(0, 0))
{
    return QDateTime(date, time, kTehran).toSecsSinceEpoch();
}
} // namespace

class TestServiceDue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dueReminders_data();
    void dueReminders();
    void impossibleMomentsAreNotFound_data();
    void impossibleMomentsAreNotFound();
    void otherUsersRemindersAreNeverDue();

private:
    void add(const QString &title, const QJsonValue &date, const QJsonValue &time);

    ServiceProcess m_service;
    std::unique_ptr<ServiceClient> m_client;
    QByteArray m_token;
};

void TestServiceDue::add(const QString &title, const QJsonValue &date, const QJsonValue &time)
{
    const HttpReply reply = m_client->postJson(QStringLiteral("apps/fa/tavlo-v4/tasks.json"),
                                               {{QStringLiteral("title"), title},
                                                {QStringLiteral("description"), QJsonValue::Null},
                                                {QStringLiteral("trigger_date"), date},
                                                {QStringLiteral("trigger_time"), time}},
                                               m_token);
    QCOMPARE(reply.status, 201);
}

void TestServiceDue::initTestCase()
{
    QVERIFY(kTehran.isValid());
    QVERIFY(m_service.start({QStringLiteral("--time-zone"), QStringLiteral("Asia/Tehran")}));
    QVERIFY(m_service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    m_client = std::make_unique<ServiceClient>(m_service.baseUrl());
    m_token = m_client->signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    QVERIFY(!m_token.isEmpty());

    const QDate day(2019, 3, 25);
    add(QStringLiteral("no trigger"), QJsonValue::Null, QJsonValue::Null);
    add(QStringLiteral("date 05"), tehran(day), QJsonValue::Null);
    add(QStringLiteral("date 05 noon"), tehran(day, QTime(12, 0)), QJsonValue::Null);
    add(QStringLiteral("date 06"), tehran(day.addDays(1)), QJsonValue::Null);
    add(QStringLiteral("time 09:05:07"), QJsonValue::Null, QStringLiteral("09:05:07"));
    add(QStringLiteral("time 23:58:00"), QJsonValue::Null, QStringLiteral("23:58:00"));
    add(QStringLiteral("both 05 09:05:07"), tehran(day), QStringLiteral("09:05:07"));
    add(QStringLiteral("both 04 23:58:00"), tehran(day.addDays(-1)), QStringLiteral("23:58:00"));
}

void TestServiceDue::dueReminders_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    const QStringList none;
    QTest::newRow("time at the trigger") << "time/9/5/7" << QStringList{"time 09:05:07"};
    QTest::newRow("time 299 s later") << "time/9/10/6" << QStringList{"time 09:05:07"};
    QTest::newRow("time 300 s later") << "time/9/10/7" << none;
    QTest::newRow("time a second early") << "time/9/5/6" << none;
    QTest::newRow("time window over midnight") << "time/0/2/0" << QStringList{"time 23:58:00"};
    QTest::newRow("time before the late one") << "time/23/57/59" << none;
    QTest::newRow("moment at the trigger") << "date-time/1398/01/05/9/5/7" << QStringList{"both 05 09:05:07"};
    QTest::newRow("moment 299 s later") << "date-time/1398/01/05/9/10/6" << QStringList{"both 05 09:05:07"};
    QTest::newRow("moment 300 s later") << "date-time/1398/01/05/9/10/7" << none;
    QTest::newRow("moment a second early") << "date-time/1398/01/05/9/5/6" << none;
    QTest::newRow("moment a day later") << "date-time/1398/01/06/9/5/7" << none;
    QTest::newRow("moment over midnight") << "date-time/1398/01/05/0/2/0" << QStringList{"both 04 23:58:00"};
    QTest::newRow("day with two") << "date/1398/01/05" << QStringList{"date 05 noon", "date 05"};
    QTest::newRow("next day") << "date/1398/01/06" << QStringList{"date 06"};
    QTest::newRow("day without") << "date/1398/01/07" << none;
    QTest::newRow("day before") << "date/1398/01/04" << none;
}

void TestServiceDue::dueReminders()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    const HttpReply reply =
        m_client->get(QStringLiteral("apps/fa/tavlo-v4/task-reminder/%1.json?page=1").arg(query), m_token);
    QCOMPARE(reply.status, 200);
    QStringList found;
    for (const QJsonValue &value : reply.array()) {
        const QJsonObject record = value.toObject();
        QVERIFY(record.contains(QStringLiteral("id")) && record.contains(QStringLiteral("updated_at")));
        found << record.value(QStringLiteral("title")).toString();
    }
    QCOMPARE(found, titles);
    QCOMPARE(reply.header("X-Pagination-Current-Page"), QByteArray("1"));
}

void TestServiceDue::impossibleMomentsAreNotFound_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("month 13") << "date/1398/13/01";
    QTest::newRow("day 31 of Mehr") << "date/1398/07/31";
    QTest::newRow("Esfand 30 in a common year") << "date/1398/12/30";
    QTest::newRow("hour 24") << "time/24/0/0";
    QTest::newRow("minute 60") << "time/9/60/0";
    QTest::newRow("second 60") << "date-time/1398/01/05/9/5/60";
    QTest::newRow("day 0") << "date-time/1398/01/00/9/5/7";
    QTest::newRow("letters") << "time/a/b/c";
    QTest::newRow("traversal") << "date/1398/01/..%2F..%2F05";
    QTest::newRow("SQL") << "date/1398/01/05%20OR%201=1";
}

void TestServiceDue::impossibleMomentsAreNotFound()
{
    QFETCH(QString, query);
    const HttpReply reply =
        m_client->get(QStringLiteral("apps/fa/tavlo-v4/task-reminder/%1.json?page=1").arg(query), m_token);
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.object().contains(QStringLiteral("error")));
}

void TestServiceDue::otherUsersRemindersAreNeverDue()
{
    QVERIFY(m_service.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    const QByteArray bob = m_client->signIn(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    for (const char *query : {"time/9/5/7", "date-time/1398/01/05/9/5/7", "date/1398/01/05"}) {
        const HttpReply reply = m_client->get(
            QStringLiteral("apps/fa/tavlo-v4/task-reminder/%1.json?page=1").arg(QLatin1String(query)), bob);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.array().size(), 0);
    }
}

QTEST_GUILESS_MAIN(TestServiceDue)
#include "tst_servicedue.moc"
