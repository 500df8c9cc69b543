#include "date/clock.h"
#include "date/hijridatecalculator.h"

#include <QTest>

using tavlo::date::Clock;
using tavlo::date::HijriDateCalculator;

class TestHijriDateCalculator : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Clock::reset(); }

    void currentDate_data();
    void currentDate();
    void leapYears_data();
    void leapYears();
    void daysFollowTheMonthLengths();
};

void TestHijriDateCalculator::currentDate_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nowruz 1398") << QDate(2019, 3, 21) << "1440/07/13";
    QTest::newRow("end of month 8") << QDate(2019, 5, 6) << "1440/08/29";
    QTest::newRow("start of month 9") << QDate(2019, 5, 7) << "1440/09/01";
    QTest::newRow("new year 2020") << QDate(2020, 1, 1) << "1441/05/04";
    QTest::newRow("before the epoch") << QDate(622, 7, 19) << "0/00/00";
    QTest::newRow("epoch") << QDate(622, 7, 20) << "1/01/01";
}

void TestHijriDateCalculator::currentDate()
{
    QFETCH(QDate, today);
    QFETCH(QString, expected);
    // Late evening: the local date counts, not the UTC one.
    Clock::setFixed(QDateTime(today, QTime(23, 30)));
    QCOMPARE(HijriDateCalculator().getCurrentHijriDate(), expected);
}

void TestHijriDateCalculator::leapYears_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("leap");

    QTest::newRow("1440") << 1440 << false;
    QTest::newRow("1441") << 1441 << false;
    QTest::newRow("1442") << 1442 << true;
    QTest::newRow("2 of the cycle") << 2 << true;
    QTest::newRow("29 of the cycle") << 29 << true;
    QTest::newRow("30 of the cycle") << 30 << false;
}

void TestHijriDateCalculator::leapYears()
{
    QFETCH(int, year);
    QFETCH(bool, leap);
    QCOMPARE(HijriDateCalculator::isLeapYear(year), leap);
    QCOMPARE(HijriDateCalculator::monthLength(year, 12), leap ? 30 : 29);
}

void TestHijriDateCalculator::daysFollowTheMonthLengths()
{
    // From 1/01/01 on, each day number is the day after the previous one, months alternate
    // 30 and 29 days, and every 30 years hold 11 leap years.
    HijriDateCalculator::HijriDate previous = HijriDateCalculator::fromDayNumber(227015);
    QCOMPARE(previous.year, 1);
    QCOMPARE(previous.month, 1);
    QCOMPARE(previous.day, 1);
    int leapYears = 0;
    for (int n = 227016; n < 227015 + 150 * 10631; ++n) {
        const HijriDateCalculator::HijriDate h = HijriDateCalculator::fromDayNumber(n);
        const int length = HijriDateCalculator::monthLength(previous.year, previous.month);
        QCOMPARE(length, previous.month % 2 == 1 ||
                                 (previous.month == 12 && HijriDateCalculator::isLeapYear(previous.year))
                             ? 30
                             : 29);
        const bool nextDay =
            h.year == previous.year && h.month == previous.month && h.day == previous.day + 1;
        const bool nextMonth = h.day == 1 && previous.day == length &&
                               ((h.year == previous.year && h.month == previous.month + 1) ||
                                (h.year == previous.year + 1 && h.month == 1 && previous.month == 12));
        if (!nextDay && !nextMonth)
            QFAIL(qPrintable(QStringLiteral("day %1: %2/%3/%4").arg(n).arg(h.year).arg(h.month).arg(h.day)));
        if (h.year != previous.year && HijriDateCalculator::isLeapYear(previous.year))
            ++leapYears;
        previous = h;
    }
    QCOMPARE(leapYears, 150 * 11);
}

QTEST_GUILESS_MAIN(TestHijriDateCalculator)
#include "tst_hijridatecalculator.moc"
