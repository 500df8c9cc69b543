// Calendar-event documents: occasions on Jalali and Hijri dates, Fridays, date texts.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

class TestServiceCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documents_data();
    void documents();
    void invalidDates_data();
    void invalidDates();
    void adjustmentMovesLunarOccasions();

private:
    ServiceProcess m_service;
    std::unique_ptr<ServiceClient> m_client;
    QByteArray m_token;
};

void TestServiceCalendar::initTestCase()
{
    QVERIFY(m_service.start());
    QVERIFY(m_service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    m_client = std::make_unique<ServiceClient>(m_service.baseUrl());
    m_token = m_client->signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    QVERIFY(!m_token.isEmpty());
}

void TestServiceCalendar::documents_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("holiday");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("persianDate");
    QTest::addColumn<QString>("islamicDate");
    QTest::addColumn<QString>("gregorianDate");
    // Nowruz 1405 falls on Eid al-Fitr 1447.
    QTest::newRow("Nowruz") << "1405/01/01" << true << QStringList{"جشن نوروز", "عید سعید فطر"}
                            << "شنبه ۱ فروردین ۱۴۰۵"
                            << "۱ شوال ۱۴۴۷"
                            << "۲۱ مارس ۲۰۲۶";
    QTest::newRow("ordinary Friday") << "1405/09/27" << true << QStringList{} << "جمعه ۲۷ آذر ۱۴۰۵"
                                     << "۷ رجب ۱۴۴۸"
                                     << "۱۸ دسامبر ۲۰۲۶";
    QTest::newRow("Ashura") << "1404/04/16" << true << QStringList{"عاشورای حسینی"} << "دوشنبه ۱۶ تیر ۱۴۰۴"
                            << "۱۰ محرم ۱۴۴۷"
                            << "۷ ژوئیه ۲۰۲۵";
    QTest::newRow("ordinary weekday") << "1405/09/25" << false << QStringList{} << "چهارشنبه ۲۵ آذر ۱۴۰۵"
                                      << "۵ رجب ۱۴۴۸"
                                      << "۱۶ دسامبر ۲۰۲۶";
    QTest::newRow("occasion without holiday")
        << "1405/09/30" << false << QStringList{"شب یلدا"} << "دوشنبه ۳۰ آذر ۱۴۰۵"
        << "۱۰ رجب ۱۴۴۸"
        << "۲۱ دسامبر ۲۰۲۶";
    // Safar 1447 has 29 days; the occasion of its last day falls on the 29th.
    QTest::newRow("last day of a short Safar")
        << "1404/06/03" << true << QStringList{"شهادت امام رضا"} << "دوشنبه ۳ شهریور ۱۴۰۴"
        << "۲۹ صفر ۱۴۴۷"
        << "۲۵ اوت ۲۰۲۵";
}

void TestServiceCalendar::documents()
{
    QFETCH(QString, date);
    QFETCH(bool, holiday);
    QFETCH(QStringList, events);
    QFETCH(QString, persianDate);
    QFETCH(QString, islamicDate);
    QFETCH(QString, gregorianDate);
    const HttpReply reply =
        m_client->get(QStringLiteral("apps/fa/tavlo-v4/calendar-event/%1.json").arg(date), m_token);
    QCOMPARE(reply.status, 200);
    const QJsonObject document = reply.object();
    QCOMPARE(document.value(QStringLiteral("holiday")), QJsonValue(holiday));
    QCOMPARE(document.value(QStringLiteral("events")).toArray(), QJsonArray::fromStringList(events));
    QCOMPARE(document.value(QStringLiteral("persianDate")).toString(), persianDate);
    QCOMPARE(document.value(QStringLiteral("islamicDate")).toString(), islamicDate);
    QCOMPARE(document.value(QStringLiteral("gregorianDate")).toString(), gregorianDate);
}

void TestServiceCalendar::invalidDates_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("month 13") << "1405/13/01";
    QTest::newRow("month 0") << "1405/00/10";
    QTest::newRow("day 0") << "1405/01/00";
    QTest::newRow("Mehr 31") << "1405/07/31";
    QTest::newRow("Esfand 30 of a common year") << "1404/12/30";
    QTest::newRow("year 0") << "0/01/01";
    QTest::newRow("letters") << "1405/aa/01";
    QTest::newRow("traversal") << "1405/01/..%2F..%2Fsettings%2Fget";
    QTest::newRow("SQL") << "1405/01/01'%20OR%20'1'='1";
}

void TestServiceCalendar::invalidDates()
{
    QFETCH(QString, date);
    const HttpReply reply =
        m_client->get(QStringLiteral("apps/fa/tavlo-v4/calendar-event/%1.json").arg(date), m_token);
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.object().contains(QStringLiteral("error")));
}

void TestServiceCalendar::adjustmentMovesLunarOccasions()
{
    // The official calendar began Muharram 1447 a day before the arithmetic one.
    QFile source(QStringLiteral(TAVLO_OCCASIONS_FILE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QJsonObject data = QJsonDocument::fromJson(source.readAll()).object();
    QVERIFY(data.value(QStringLiteral("hijriAdjustments")).toArray().isEmpty());
    data.insert(QStringLiteral("hijriAdjustments"), QJsonArray{QJsonObject{{QStringLiteral("year"), 1447},
                                                                           {QStringLiteral("month"), 1},
                                                                           {QStringLiteral("days"), -1}}});
    QTemporaryDir dir;
    QFile adjusted(dir.filePath(QStringLiteral("occasions.json")));
    QVERIFY(adjusted.open(QIODevice::WriteOnly));
    adjusted.write(QJsonDocument(data).toJson());
    adjusted.close();

    ServiceProcess service;
    QVERIFY(service.start({QStringLiteral("--occasions"), adjusted.fileName()}));
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    ServiceClient client(service.baseUrl());
    const QByteArray token = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    const auto document = [&](const char *date) {
        return client
            .get(QStringLiteral("apps/fa/tavlo-v4/calendar-event/%1.json").arg(QLatin1String(date)), token)
            .object();
    };
    const QJsonObject ashura = document("1404/04/15");
    QCOMPARE(ashura.value(QStringLiteral("events")).toArray(), QJsonArray{QStringLiteral("عاشورای حسینی")});
    QCOMPARE(ashura.value(QStringLiteral("islamicDate")).toString(), QStringLiteral("۱۰ محرم ۱۴۴۷"));
    QCOMPARE(document("1404/04/16").value(QStringLiteral("events")).toArray(), QJsonArray{});
    // The month before ends a day earlier.
    QCOMPARE(document("1404/04/06").value(QStringLiteral("islamicDate")).toString(),
             QStringLiteral("۱ محرم ۱۴۴۷"));
    QCOMPARE(document("1404/04/06").value(QStringLiteral("events")).toArray(),
             QJsonArray{QStringLiteral("آغاز سال هجری قمری")});
}

QTEST_GUILESS_MAIN(TestServiceCalendar)
#include "tst_servicecalendar.moc"
