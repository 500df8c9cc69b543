#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace tavlo::date {

// The one source of "now" for the whole program. Tests pin it to a fixed moment or move it
// by an offset; everything else reads the system clock through it in local time.
class Clock
{
public:
    Clock() = delete;

    static QDateTime currentDateTime();
    static QDate currentDate();
    static QTime currentTime();

    // Freezes the clock at the given moment (read back in local time).
    static void setFixed(const QDateTime &localNow);
    // Lets the clock run, shifted by the given milliseconds from the system clock.
    static void setOffset(qint64 nMilliseconds);
    // Back to the plain system clock.
    static void reset();
};

} // namespace tavlo::date
