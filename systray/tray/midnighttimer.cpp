#include "tray/midnighttimer.h"

#include "date/clock.h"

#include <QTimer>
#include <limits>

namespace tavlo::tray {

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
    const qint64 msecs = std::min<qint64>(msecsToNextMidnight(), std::numeric_limits<int>::max());
    m_timer->start(static_cast<int>(msecs));
}

void MidnightTimer::onTimeout()
{
    // The timer runs on the monotonic clock; after a suspend or a clock change it may come
    // early, so only a real change of the date counts.
    const QDate today = date::Clock::currentDate();
    if (today != m_lastDate) {
        m_lastDate = today;
        emit midnight();
    }
    arm();
}

} // namespace tavlo::tray
