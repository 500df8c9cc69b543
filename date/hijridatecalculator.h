#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace tavlo::date {

// Today's date in the arithmetic (tabular) Islamic calendar: 30-year cycles with 11 leap years,
// months of alternately 30 and 29 days, and a 30th day of the last month in leap years.
class HijriDateCalculator : public QObject
{
    Q_OBJECT

public:
    struct HijriDate
    {
        int year;
        int month;
        int day;
    };

    explicit HijriDateCalculator(QObject *parent = nullptr);

    // n counts days from 0001-01-01 (proleptic Gregorian, n = 0); before 1 Muharram 1 the
    // result is 0/0/0.
    static HijriDate fromDayNumber(int n);
    static HijriDate fromDate(const QDate &date);
    static int monthLength(int year, int month);
    static bool isLeapYear(int year);

public slots:
    // "year/MM/dd" of today's local date.
    QString getCurrentHijriDate() const;
};

} // namespace tavlo::date
