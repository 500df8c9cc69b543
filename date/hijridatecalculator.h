#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace tavlo::date {

// Today's Hijri date as reckoned in Iran (LunarCalendar), for QML.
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
    // A year of 355 days.
    static bool isLeapYear(int year);

public slots:
    // "year/MM/dd" of today's local date.
    QString getCurrentHijriDate() const;
};

} // namespace tavlo::date
