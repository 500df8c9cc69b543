#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <optional>

namespace tavlo::service {

// The calendar-event document of one Jalali date: its occasions from the data file, the
// holiday flag (an occasion's or Friday's) and the date written in the three calendars.
class CalendarEvents
{
public:
    struct HijriDay
    {
        int year = 0;
        int month = 0;
        int day = 0;
        int monthLength = 0;
    };

    // Reads the data file (JSON; see data/occasions-iran.json).
    bool load(const QString &path, QString *error);

    static bool isValidJalaliDate(int year, int month, int day);
    // Empty for a date that does not exist.
    std::optional<QJsonObject> document(int year, int month, int day) const;
    // The Hijri date after the adjustment table.
    HijriDay hijriDay(const QDate &date) const;

    static QString persianDigits(const QString &text);
    static QString hijriMonthName(int month);
    static QString gregorianMonthName(int month);

private:
    struct Occasion
    {
        int month = 0;
        int day = 0;
        QString title;
        bool holiday = false;
    };
    int adjustment(int year, int month) const;

    QVector<Occasion> m_jalali;
    QVector<Occasion> m_hijri;
    QHash<qint64, int> m_adjustments; // year * 100 + month -> days
};

} // namespace tavlo::service
