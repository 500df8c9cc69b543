// The official occasions: Iran's holidays of six Jalali years, every rule kind of the data, the
// categories, the order of several occasions on a day and a file of the data's format.
#include "date/cjalalidate.h"
#include "date/occasioncalendar.h"

#include <QTest>

using tavlo::date::CJalaliDate;
using tavlo::date::OccasionCalendar;

namespace {

// Titles come back in the order occasionsOn gives them, which the ordering checks of the calendar
// rely on.
QStringList titles(const QDate &day, OccasionCalendar::Kinds kinds)
{
    QStringList result;
    for (const OccasionCalendar::Occasion &o : OccasionCalendar::builtIn().occasionsOn(day, kinds))
        result.append(o.title);
    return result;
}

// Matches a part of a title, so the rows can name an occasion by its distinctive words and leave
// out the rest of the official wording.
bool hasTitle(const QStringList &list, const QString &part)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &t) { return t.contains(part); });
}

// Takes "year/month/day" with all three parts present; it does no checking of its own, so it is
// for the literals in this test only.
QDate jalali(const char *date)
{
    const QStringList parts = QString::fromLatin1(date).split(QLatin1Char('/'));
    return CJalaliDate::toGregorian(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

} // namespace

// The tests read the built-in calendar without changing it, and those that need other data build a
// calendar of their own. No state passes from one test to the next.
class TestOccasionCalendar : public QObject
{
    Q_OBJECT

private slots:
    void officialHolidays_data();
    void officialHolidays();
    void ruleKinds_data();
    void ruleKinds();
    void severalOnADayKeepTheDataOrder();
    void dataFile();
    void badEntriesAreRefused_data();
    void badEntriesAreRefused();
};

void TestOccasionCalendar::officialHolidays_data()
{
    // From the official calendars of Iran for 1400 to 1405, whose lunar days follow the moon.
    QTest::addColumn<QDate>("day");
    // This is the state of the whole day, not of the named occasion: a Friday is a holiday even
    // when none of its occasions is.
    QTest::addColumn<bool>("holiday");
    QTest::addColumn<QString>("occasion");
    // The date is used twice, as the row's name and, converted to a Gregorian day, as its data. A
    // failure is then reported under the Jalali date.
    const auto row = [](const char *date, bool holiday, const char *occasion) {
        QTest::newRow(date) << jalali(date) << holiday << QString::fromUtf8(occasion);
    };
    row("1400/02/23", true, "عید سعید فطر");
    row("1400/02/24", true, "تعطیل به مناسبت عید سعید فطر");
    row("1400/05/27", true, "تاسوعای حسینی");
    row("1400/05/28", true, "عاشورای حسینی");
    // Safar 1443 had 30 days: the martyrdom of Imam Reza on the 30th.
    row("1400/07/14", false, "");
    // The row before it has no occasion on purpose: with a 30-day Safar the 29th must not carry
    // the entry as well.
    row("1400/07/15", true, "شهادت حضرت امام رضا");
    row("1401/02/13", true, "عید سعید فطر");
    row("1401/04/19", true, "عید سعید قربان");
    // Ashura 1402 was a Friday.
    row("1402/05/05", true, "تاسوعای حسینی");
    // Both days are given for each year, so a month start that is off by one shows up on at least
    // one of them.
    row("1402/05/06", true, "عاشورای حسینی");
    row("1403/01/22", true, "عید سعید فطر");
    row("1403/04/25", true, "تاسوعای حسینی");
    row("1403/04/26", true, "عاشورای حسینی");
    // The day after the second mourning day is an ordinary working day; a lunar month counted one
    // day late would turn it into a holiday.
    row("1403/04/27", false, "روز تجلیل از اسرا و مفقودان");
    row("1403/06/14", true, "شهادت حضرت امام رضا");
    row("1404/01/11", true, "عید سعید فطر");
    row("1404/01/12", true, "تعطیل به مناسبت عید سعید فطر");
    // Eid al-Adha 1446 on a Friday.
    row("1404/03/16", true, "عید سعید قربان");
    row("1404/04/14", true, "تاسوعای حسینی");
    row("1404/04/15", true, "عاشورای حسینی");
    row("1404/04/16", false, "روز مالیات");
    row("1405/04/03", true, "تاسوعای حسینی");
    row("1405/04/04", true, "عاشورای حسینی");
    // A Friday without a holiday occasion, and the Saturday the arithmetic calendar took for Ashura.
    row("1405/04/05", true, "روز صنعت ابزارآلات");
    row("1405/04/06", false, "شهادت حضرت امام زین‌العابدین");
    // Safar 1448 has 29 days: the martyrdom falls on the 29th.
    row("1405/05/21", true, "رحلت حضرت رسول اکرم");
    row("1405/05/22", true, "شهادت حضرت امام رضا");
    row("1405/09/30", false, "شب یلدا");
    row("1405/12/19", true, "عید سعید فطر");
    row("1405/12/20", true, "تعطیل به مناسبت عید سعید فطر");
}

void TestOccasionCalendar::officialHolidays()
{
    QFETCH(QDate, day);
    QFETCH(bool, holiday);
    QFETCH(QString, occasion);
    // Asked without kinds, so the answer covers Fridays as well as the holiday occasions.
    QCOMPARE(OccasionCalendar::builtIn().isHoliday(day), holiday);
    const QStringList official = titles(day, OccasionCalendar::Iran);
    if (!occasion.isEmpty())
        QVERIFY2(hasTitle(official, occasion), qPrintable(official.join(QLatin1String(" | "))));
    // An empty occasion does not mean that the day has none. It means that this one entry, which
    // belongs to the end of Safar, must not appear on it.
    if (occasion.isEmpty())
        QVERIFY(!hasTitle(official, QStringLiteral("امام رضا")));
}

void TestOccasionCalendar::ruleKinds_data()
{
    QTest::addColumn<QDate>("day");
    // The kinds travel as an int so that flags joined with | fit in the column; ruleKinds turns
    // them back into Kinds.
    QTest::addColumn<int>("kinds");
    QTest::addColumn<QString>("occasion");
    QTest::addColumn<bool>("present");
    const int iran = OccasionCalendar::Iran;
    const int ancient = OccasionCalendar::AncientIran;
    const int international = OccasionCalendar::International;
    const auto row = [](const char *name, const QDate &day, int kinds, const char *occasion, bool present) {
        QTest::newRow(name) << day << kinds << QString::fromUtf8(occasion) << present;
    };
    // end of month, in a 30-day and a 29-day month.
    row("end of a 30-day Dhu al-Qa'da", QDate(2023, 6, 19), iran, "امام محمد تقی", true);
    // The same entry falls on the 29th here and on the 30th in the row above, so the rule has to
    // ask for the month's length and cannot use a fixed day.
    row("end of a 29-day Dhu al-Qa'da", QDate(2025, 5, 27), iran, "امام محمد تقی", true);
    row("day before the end", QDate(2025, 5, 26), iran, "امام محمد تقی", false);
    // nth weekday: 1 Mehr 1401 was a Friday, so the second Friday is 8 Mehr.
    row("second Friday of Mehr", jalali("1401/07/08"), iran, "قالیشویان اردهال", true);
    // The first Friday has to stay empty, or a rule that matched each Friday would pass the row
    // above.
    row("first Friday of Mehr", jalali("1401/07/01"), iran, "قالیشویان اردهال", false);
    // 1 Mehr 1405 is a Wednesday, so the Fridays are the 3rd and the 10th.
    row("second Friday of Mehr 1405", jalali("1405/07/10"), iran, "قالیشویان اردهال", true);
    // 1 November 2029 is a Thursday: the third Thursday is the 15th.
    row("third Thursday of November", QDate(2029, 11, 15), international, "روز جهانی فلسفه", true);
    // 1 November 2026 is a Sunday, so the Thursdays are the 5th, 12th and 19th.
    row("third Thursday of November 2026", QDate(2026, 11, 19), international, "روز جهانی فلسفه", true);
    // last weekday, of a Hijri month that ends on it and of one that does not.
    row("last Friday of a Ramadan ending on Friday", QDate(2026, 3, 20), iran, "روز جهانی قدس", true);
    row("last Friday of Ramadan 1446", QDate(2025, 3, 28), iran, "روز جهانی قدس", true);
    // A week before the last Friday: matching the weekday inside the month is not enough.
    row("an earlier Friday of Ramadan", QDate(2025, 3, 21), iran, "روز جهانی قدس", false);
    row("last Sunday of January", QDate(2026, 1, 25), international, "جذامیان", true);
    // The Fridays are the 6th, 13th, 20th and 27th, so here the last one is also the fourth.
    row("last Friday of November", QDate(2026, 11, 27), international, "بلک فرایدی", true);
    // last weekday with an offset: the eve of Esfand's last Wednesday.
    row("eve of the last Wednesday of 1404", QDate(2026, 3, 17), iran, "روز تکریم همسایگان", true);
    row("the last Wednesday itself", QDate(2026, 3, 18), iran, "روز تکریم همسایگان", false);
    // Esfand 1402 ended on Tuesday 19 March 2024, and its last Wednesday was the 13th. The eve is
    // therefore the 12th and not the last Tuesday, which shows that the offset is applied after
    // the weekday is found.
    row("eve of the last Wednesday of 1402", QDate(2024, 3, 12), iran, "روز تکریم همسایگان", true);
    row("last Tuesday of Esfand", QDate(2026, 3, 17), ancient, "چهارشنبه‌سوری", true);
    // single event.
    row("the eclipse of 1401", jalali("1401/08/03"), iran, "خورشیدگرفتگی", true);
    // The same day and month one year on must be empty, because a single event is tied to its
    // year.
    row("a year later", jalali("1402/08/03"), iran, "خورشیدگرفتگی", false);
    // nth day from 1 January: the 256th day, in a leap year and a common one.
    row("256th day of 2024", QDate(2024, 9, 12), international, "روز جهانی برنامه‌نویس",
        true);
    // A leap year has 244 days before September, so day 256 is the 12th; a common year has 243, so
    // it is the 13th.
    row("256th day of 2025", QDate(2025, 9, 13), international, "روز جهانی برنامه‌نویس",
        true);
    row("255th day of 2025", QDate(2025, 9, 12), international, "روز جهانی برنامه‌نویس",
        false);
    // simple, and the categories.
    row("Yalda", jalali("1405/09/30"), iran, "شب یلدا (چله)", true);
    // The day carries two entries with similar names in different categories. The words of the
    // festival's title occur in one of them only, which lets the next two rows switch it off and
    // on.
    row("Yalda festival off by default", jalali("1405/09/30"), iran, "جشن شب یلدا", false);
    row("Yalda festival turned on", jalali("1405/09/30"), iran | ancient, "جشن شب یلدا", true);
    row("international day off by default", QDate(2026, 3, 21), iran, "روز جهانی شعر", false);
    row("international day turned on", QDate(2026, 3, 21), international, "روز جهانی شعر", true);
}

void TestOccasionCalendar::ruleKinds()
{
    QFETCH(QDate, day);
    QFETCH(int, kinds);
    QFETCH(QString, occasion);
    QFETCH(bool, present);
    const QStringList found = titles(day, OccasionCalendar::Kinds(kinds));
    QVERIFY2(hasTitle(found, occasion) == present, qPrintable(found.join(QLatin1String(" | "))));
    // Looks at the other occasions of the day too: none may come from a category that was not
    // asked for.
    for (const OccasionCalendar::Occasion &o :
         OccasionCalendar::builtIn().occasionsOn(day, OccasionCalendar::Kinds(kinds)))
        QVERIFY(kinds & o.kind);
}

void TestOccasionCalendar::severalOnADayKeepTheDataOrder()
{
    // 17 Rabi' al-Awwal 1448 on 8 Shahrivar 1405: the Jalali occasions, then the two Hijri ones.
    const QVector<OccasionCalendar::Occasion> day =
        OccasionCalendar::builtIn().occasionsOn(jalali("1405/06/08"));
    // The exact count matters, since the checks below index the first four entries and a fifth
    // would pass them unnoticed.
    QCOMPARE(day.size(), 4);
    QVERIFY(day[0].title.startsWith(QStringLiteral("انفجار دفتر نخست‌وزیری")));
    QCOMPARE(day[1].title, QStringLiteral("روز مبارزه با تروریسم"));
    QVERIFY(day[2].title.startsWith(QStringLiteral("ولادت حضرت رسول اکرم")));
    QVERIFY(day[3].title.startsWith(QStringLiteral("ولادت حضرت امام جعفر صادق")));
    // The holiday mark belongs to each occasion. The second entry stays unmarked although the day
    // as a whole is a holiday.
    QVERIFY(!day[1].holiday && day[2].holiday && day[3].holiday);
    // Kinds mixed on one day keep the same order.
    const QVector<OccasionCalendar::Occasion> esfand = OccasionCalendar::builtIn().occasionsOn(
        QDate(2026, 3, 17), OccasionCalendar::Iran | OccasionCalendar::AncientIran);
    QStringList kinds;
    for (const OccasionCalendar::Occasion &o : esfand)
        kinds.append(OccasionCalendar::kindName(o.kind));
    // indexOf finds the first AncientIran entry. When that is also the last place in the list, the
    // Iran entries all stand before it.
    QCOMPARE(kinds.indexOf(QStringLiteral("AncientIran")), kinds.size() - 1);
}

void TestOccasionCalendar::dataFile()
{
    // A day beyond the month's length falls on its last day; other countries' entries are left out.
    OccasionCalendar calendar;
    QString error;
    QVERIFY2(OccasionCalendar::fromJson(R"({"data": [
        {"type": "Iran", "calendar": "Hijri", "rule": "simple", "month": 2, "day": 30, "title": "Safar 30", "holiday": true},
        {"type": "Afghanistan", "calendar": "Persian", "rule": "simple", "month": 5, "day": 22, "title": "elsewhere", "holiday": true},
        {"type": "AncientIran", "calendar": "Persian", "rule": "simple", "month": 12, "day": 30, "title": "Esfand 30", "holiday": false}
    ]})",
                                        &calendar, &error),
             qPrintable(error));
    // Safar 1448 has 29 days, Safar 1446 30; Esfand 1404 has 29 days, Esfand 1403 30.
    const auto on = [&](const QDate &day) {
        QStringList result;
        for (const OccasionCalendar::Occasion &o :
             calendar.occasionsOn(day, OccasionCalendar::Iran | OccasionCalendar::AncientIran))
            result.append(o.title);
        return result;
    };
    // Comparing the whole list also proves the filter: the entry of the other country is set for
    // this very day, 22 Mordad, and must not appear.
    QCOMPARE(on(jalali("1405/05/22")), QStringList{QStringLiteral("Safar 30")});
    // The day is a Thursday, so the holiday can only come from the entry and not from the weekday.
    QVERIFY(calendar.isHoliday(jalali("1405/05/22")));
    QCOMPARE(on(QDate(2024, 9, 4)), QStringList{QStringLiteral("Safar 30")});
    // When the month does have a day 30, the entry must not fall on the 29th as well. The Esfand
    // checks below repeat this for a Jalali month.
    QCOMPARE(on(QDate(2024, 9, 3)), QStringList{});
    QCOMPARE(on(jalali("1404/12/29")), QStringList{QStringLiteral("Esfand 30")});
    QCOMPARE(on(jalali("1403/12/30")), QStringList{QStringLiteral("Esfand 30")});
    QCOMPARE(on(jalali("1403/12/29")), QStringList{});
}

void TestOccasionCalendar::badEntriesAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    // A piece of text the message must contain. It is empty where the wording comes from the JSON
    // parser and is not checked.
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{") << "";
    QTest::newRow("no data list") << QByteArray(R"({"jalali": []})") << "data";
    QTest::newRow("unknown rule")
        << QByteArray(
               R"({"data": [{"type": "Iran", "calendar": "Persian", "rule": "full moon", "month": 1, "title": "x"}]})")
        << "entry 0";
    QTest::newRow("month 13")
        << QByteArray(
               R"({"data": [{"type": "Iran", "calendar": "Persian", "rule": "simple", "month": 13, "day": 1, "title": "x"}]})")
        << "entry 0";
    // The first entry is good and the second bad, so the message has to give the place of the bad
    // one. Places are counted from 0.
    QTest::newRow("weekday 8")
        << QByteArray(
               R"({"data": [{"type": "Iran", "calendar": "Persian", "rule": "simple", "month": 1, "day": 1, "title": "x"},
        {"type": "Iran", "calendar": "Hijri", "rule": "last weekday of month", "month": 9, "weekday": 8, "title": "y"}]})")
        << "entry 1";
    QTest::newRow("no title")
        << QByteArray(
               R"({"data": [{"type": "Iran", "calendar": "Gregorian", "rule": "simple", "month": 1, "day": 1}]})")
        << "entry 0";
}

void TestOccasionCalendar::badEntriesAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    OccasionCalendar calendar;
    QString message;
    QVERIFY(!OccasionCalendar::fromJson(json, &calendar, &message));
    // An empty string is contained in any message, so the separate isEmpty check is what makes the
    // first row demand one.
    QVERIFY2(!message.isEmpty() && message.contains(error), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestOccasionCalendar)
#include "tst_occasioncalendar.moc"
