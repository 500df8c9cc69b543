#include "tray/midnighttimer.h"

#include "date/clock.h"

#include <QTimer>
#include <algorithm>

namespace tavlo::tray {

namespace {
// Timers run on the monotonic clock, which stands still while the computer sleeps: a wait of a
// whole day could end hours after midnight. Waking at least hourly bounds that delay.
constexpr qint64 MaxWaitMs = 60 * 60 * 1000;
} // namespace

MidnightTimer::MidnightTimer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // A coarse timer may be minutes off over a day's interval.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MidnightTimer::onTimeout);
}

void MidnightTimer::start()
{
    m_lastDate = date::Clock::currentDate();
    arm();
}

void MidnightTimer::stop()
{
    m_timer->stop();
}

bool MidnightTimer::isActive() const
{
    return m_timer->isActive();
}

qint64 MidnightTimer::msecsToNextMidnight()
{
    const QDateTime now = date::Clock::currentDateTime();
    const QDateTime next = now.date().addDays(1).startOfDay();
    return std::max<qint64>(1, now.msecsTo(next));
}

void MidnightTimer::arm()
{
    m_timer->start(static_cast<int>(std::min(msecsToNextMidnight(), MaxWaitMs)));
}

void MidnightTimer::onTimeout()
{
    // Woken before midnight (the hourly bound, a clock set back): only a real change of the
    // date counts.
    const QDate today = date::Clock::currentDate();
    if (today != m_lastDate) {
        m_lastDate = today;
        emit midnight();
    }
    arm();
}

} // namespace tavlo::tray
