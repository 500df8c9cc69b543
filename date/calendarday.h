#pragma once

#include "date/occasioncalendar.h"

#include <QDate>
#include <QJsonObject>
#include <QString>

namespace tavlo::date {

// The calendar-event document of one day, as the service sends it and the window shows it:
// "holiday" (Friday or an official holiday), "events" (the titles of the occasions of
// eventKinds, in data order), "eventDetails" (objects {"title", "holiday", "kind"} of the
// occasions of detailKinds) and the day written in the Jalali, Hijri and Gregorian calendars
// ("persianDate", "islamicDate", "gregorianDate"), with Persian digits.
class CalendarDay
{
public:
    CalendarDay() = delete;

    static QJsonObject document(const QDate &gregorianDay, const OccasionCalendar &occasions,
                                OccasionCalendar::Kinds eventKinds, OccasionCalendar::Kinds detailKinds);

    // "weekday day month year", "day month year" and "day month year".
    static QString persianDateText(const QDate &gregorianDay);
    static QString islamicDateText(const QDate &gregorianDay);
    static QString gregorianDateText(const QDate &gregorianDay);

    static QString persianDigits(const QString &text);
    static QString hijriMonthName(int month);
    static QString gregorianMonthName(int month);
};

} // namespace tavlo::date
