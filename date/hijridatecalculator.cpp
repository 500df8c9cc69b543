#include "date/hijridatecalculator.h"

#include "date/clock.h"

namespace tavlo::date {

namespace {

// Day number of the day before 1 Muharram 1.
constexpr int IslamicEpoch = 227014;

int yearStart(int year)
{
    return 354 * (year - 1) + (11 * year + 3) / 30 + IslamicEpoch + 1;
}

int lastDayOfMonth(int year, int month)
{
    return HijriDateCalculator::monthLength(year, month) + 29 * (month - 1) + month / 2 + 354 * (year - 1) +
           (11 * year + 3) / 30 + IslamicEpoch;
}

} // namespace

HijriDateCalculator::HijriDateCalculator(QObject *parent)
    : QObject(parent)
{
}

bool HijriDateCalculator::isLeapYear(int year)
{
    return (11 * year + 14) % 30 < 11;
}

int HijriDateCalculator::monthLength(int year, int month)
{
    if (month % 2 == 1 || (month == 12 && isLeapYear(year)))
        return 30;
    return 29;
}

HijriDateCalculator::HijriDate HijriDateCalculator::fromDayNumber(int n)
{
    if (n <= IslamicEpoch)
        return {0, 0, 0};

    int year = (n - IslamicEpoch) / 355;
    while (n >= yearStart(year + 1))
        ++year;

    int month = 1;
    while (month < 12 && n > lastDayOfMonth(year, month))
        ++month;

    const int day = n - (29 * month + month / 2 + 354 * year + (11 * year + 3) / 30 + 226631);
    return {year, month, day};
}

HijriDateCalculator::HijriDate HijriDateCalculator::fromDate(const QDate &date)
{
    return fromDayNumber(int(QDate(1, 1, 1).daysTo(date)));
}

QString HijriDateCalculator::getCurrentHijriDate() const
{
    const HijriDate h = fromDate(Clock::currentDate());
    return QStringLiteral("%1/%2/%3")
        .arg(h.year)
        .arg(h.month, 2, 10, QLatin1Char('0'))
        .arg(h.day, 2, 10, QLatin1Char('0'));
}

} // namespace tavlo::date
