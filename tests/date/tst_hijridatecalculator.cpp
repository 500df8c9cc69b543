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

    // Iran's reckoning: Rajab 1440 began on 8 March 2019, Ramadan 1440 on 7 May.
    QTest::newRow("nowruz 1398") << QDate(2019, 3, 21) << "1440/07/14";
    QTest::newRow("end of month 8") << QDate(2019, 5, 6) << "1440/08/30";
    QTest::newRow("start of month 9") << QDate(2019, 5, 7) << "1440/09/01";
    QTest::newRow("18 December 2026") << QDate(2026, 12, 18) << "1448/07/08";
    // Before the table the tabular rule continues it.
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

    // Years of 355 days in Iran's record, and in the tabular rule before it.
    QTest::newRow("1440") << 1440 << true;
    QTest::newRow("1442") << 1442 << false;
    QTest::newRow("1446") << 1446 << true;
    QTest::newRow("2 of the cycle") << 2 << true;
    QTest::newRow("30 of the cycle") << 30 << false;
}

void TestHijriDateCalculator::leapYears()
{
    QFETCH(int, year);
    QFETCH(bool, leap);
    QCOMPARE(HijriDateCalculator::isLeapYear(year), leap);
}

void TestHijriDateCalculator::daysFollowTheMonthLengths()
{
    // Across the Iranian table and both its edges, each day number is the day after the previous
    // one and each month has the length monthLength gives, 29 or 30 days.
    const int first = int(QDate(1, 1, 1).daysTo(QDate(1800, 1, 1)));
    const int last = int(QDate(1, 1, 1).daysTo(QDate(2100, 1, 1)));
    HijriDateCalculator::HijriDate previous = HijriDateCalculator::fromDayNumber(first);
    for (int n = first + 1; n < last; ++n) {
        const HijriDateCalculator::HijriDate h = HijriDateCalculator::fromDayNumber(n);
        const int length = HijriDateCalculator::monthLength(previous.year, previous.month);
        const bool nextDay =
            h.year == previous.year && h.month == previous.month && h.day == previous.day + 1;
        const bool nextMonth = h.day == 1 && previous.day == length &&
                               ((h.year == previous.year && h.month == previous.month + 1) ||
                                (h.year == previous.year + 1 && h.month == 1 && previous.month == 12));
        if ((!nextDay && !nextMonth) || length < 29 || length > 30)
            QFAIL(qPrintable(QStringLiteral("day %1: %2/%3/%4").arg(n).arg(h.year).arg(h.month).arg(h.day)));
        previous = h;
    }
}

QTEST_GUILESS_MAIN(TestHijriDateCalculator)
#include "tst_hijridatecalculator.moc"
