#pragma once

#include <QDate>
#include <QString>
#include <QVector>

namespace tavlo::date {

// The Hijri (lunar) calendar as reckoned in Iran: the month starts of the Iranian table for every
// day it covers, and outside it the tabular calendar that agreed best with the Iranian record of
// the last 30 years (leap years 2, 5, 7, 10, 13, 15, 18, 21, 24, 26 and 29 of each 30-year cycle,
// 1 Muharram 1 on Friday 16 July 622 Julian), moved where needed to continue the table's first
// and last month without a gap. Thread-safe: a table loaded later replaces the current one for
// every caller at once, while readers on other threads keep a consistent table.
class LunarCalendar
{
public:
    struct Date
    {
        int year = 0;
        int month = 0;
        int day = 0;
    };

    LunarCalendar() = delete;

    // Year 0 for an invalid date or one before 1 Muharram 1.
    static Date fromGregorian(const QDate &date);
    static Date fromJulianDay(qint64 julianDay);
    // Invalid for a month outside 1 to 12 or a day outside the month.
    static QDate toGregorian(int year, int month, int day);
    static qint64 toJulianDay(int year, int month, int day);
    static int monthLength(int year, int month);

    // Replaces the table with the month starts of a file in the format of
    // date/data/iran-lunar-months.txt. On any fault nothing changes and error names the line.
    static bool loadTable(const QString &path, QString *error);
    // The same from the file's text.
    static bool loadTableText(const QByteArray &text, QString *error);
    // Back to the table compiled into the program.
    static void resetTable();

    // The first day the table covers and the day after its last.
    static QDate tableBegin();
    static QDate tableEnd();

    // The tabular rule alone, unmoved.
    static Date tabularFromJulianDay(qint64 julianDay);
    static qint64 tabularToJulianDay(int year, int month, int day);
    static int tabularMonthLength(int year, int month);

private:
    struct Table
    {
        int firstYear = 0;
        int firstMonth = 0;
        // Julian Day of the first day of each month; the last entry only closes the month before.
        QVector<qint32> starts;
        // Days the tabular rule is moved by before and after the table, so that it continues the
        // table without a gap or a repeated day.
        // firstYear * 12 + firstMonth - 1.
        int firstMonthIndex = 0;
        qint64 shiftBefore = 0;
        qint64 shiftAfter = 0;
        void anchor();
    };
    static const Table *table();
    static bool parseTable(const QByteArray &text, Table *table, QString *error);

    static const int BuiltInFirstYear;
    static const int BuiltInFirstMonth;
    static const int BuiltInStartCount;
    static const qint32 BuiltInStarts[];
};

} // namespace tavlo::date
