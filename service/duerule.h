#pragma once

#include "storage.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace tavlo::service {

// Which reminders a poll at a given moment reports. A window is the five minutes up to the
// query moment, lower end excluded: a client polling every five minutes sees each moment once.
//  - date query: reminders with a date and no time, due for the whole of that local day;
//  - time query: reminders with a time and no date, due at that time of day every day;
//  - date-time query: reminders with both, due at that local moment.
class DueRule
{
public:
    static constexpr qint64 kWindowSeconds = 300;

    explicit DueRule(const QTimeZone &zone);

    bool dueOnDate(const Reminder &reminder, const QDate &day) const;
    bool dueAtTime(const Reminder &reminder, const QTime &time) const;
    bool dueAtMoment(const Reminder &reminder, const QDate &day, const QTime &time) const;

    // The local day on which a trigger date (Unix seconds) falls.
    QDate localDay(qint64 triggerDate) const;

private:
    QTimeZone m_zone;
};

} // namespace tavlo::service
