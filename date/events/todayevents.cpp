#include "todayevents.h"

#include "date/calendarday.h"
#include "date/clock.h"
#include "date/occasioncalendar.h"
#include "settings/settingsmanager.h"
#include "web/applicationregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavlo::date::events {

namespace {

// Iran's official occasions are always shown; only the others are a choice.
constexpr OccasionCalendar::Kinds Optional = OccasionCalendar::AncientIran | OccasionCalendar::International;

settings::SettingsManager *settingsManager()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    return registry ? registry->getSettingsManager() : nullptr;
}

} // namespace

TodayEvents::TodayEvents(QObject *parent)
    : QObject(parent)
{
    m_midnight.setSingleShot(true);
    m_midnight.setTimerType(Qt::PreciseTimer);
    m_lastDate = Clock::currentDate();
    connect(&m_midnight, &QTimer::timeout, this, [this]() {
        // Woken early (the hourly bound, a clock set back): only a new date counts.
        const QDate today = Clock::currentDate();
        if (today != m_lastDate) {
            m_lastDate = today;
            reload();
        }
        scheduleMidnightReload();
    });
    scheduleMidnightReload();
    reload();
}

QString TodayEvents::pathFor(const QString &year, const QString &month, const QString &day)
{
    QString path = QStringLiteral("apps/fa/tavlo-v4/calendar-event/$YEAR/$MONTH/$DAY.json");
    path.replace(QLatin1String("$YEAR"), year);
    path.replace(QLatin1String("$MONTH"), month);
    path.replace(QLatin1String("$DAY"), day);
    return path;
}

qint64 TodayEvents::msecsToNextReload()
{
    const QDateTime now = Clock::currentDateTime();
    // The first moment of tomorrow: where the clocks skip midnight, 00:00 does not exist.
    const QDateTime midnight = now.date().addDays(1).startOfDay(Qt::LocalTime);
    // A second past midnight leaves room for a clock a little behind.
    return now.msecsTo(midnight) + 1000;
}

qint64 TodayEvents::msecsToNextWake()
{
    // Timers run on the monotonic clock, which stands still while the computer sleeps: a wait of
    // a whole day could end hours after midnight. Waking at least hourly bounds that delay.
    constexpr qint64 MaxWaitMs = 60 * 60 * 1000;
    return qBound<qint64>(1000, msecsToNextReload(), MaxWaitMs);
}

void TodayEvents::scheduleMidnightReload()
{
    m_midnight.start(static_cast<int>(msecsToNextWake()));
}

QStringList TodayEvents::getKinds() const
{
    settings::SettingsManager *settings = settingsManager();
    if (!settings)
        return {};
    const QStringList stored =
        settings->getStringValue(QLatin1String(KindsKey)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return OccasionCalendar::kindNames(OccasionCalendar::kindsFromNames(stored) & Optional);
}

void TodayEvents::setKinds(const QStringList &kinds)
{
    settings::SettingsManager *settings = settingsManager();
    const QStringList names = OccasionCalendar::kindNames(OccasionCalendar::kindsFromNames(kinds) & Optional);
    if (!settings || names == getKinds())
        return;
    settings->setValue(QLatin1String(KindsKey), names.join(QLatin1Char(',')));
    emit kindsChanged();
    reload();
}

void TodayEvents::reload()
{
    const OccasionCalendar::Kinds kinds =
        OccasionCalendar::Iran | OccasionCalendar::kindsFromNames(getKinds());
    apply(CalendarDay::document(Clock::currentDate(), OccasionCalendar::builtIn(), kinds, kinds));
}

void TodayEvents::applyReply(const QByteArray &body)
{
    apply(QJsonDocument::fromJson(body).object());
}

void TodayEvents::apply(const QJsonObject &document)
{
    holiday = document.value(QLatin1String("holiday")).toBool(false);
    events = document.value(QLatin1String("events")).toArray().toVariantList();
    eventDetails = document.value(QLatin1String("eventDetails")).toArray().toVariantList();
    islamicDate = document.value(QLatin1String("islamicDate")).toString();
    persianDate = document.value(QLatin1String("persianDate")).toString();
    gregorianDate = document.value(QLatin1String("gregorianDate")).toString();
    emit eventsChanged(events, holiday);
}

QVariantList TodayEvents::getEvents() const
{
    return events;
}

QVariantList TodayEvents::getEventDetails() const
{
    return eventDetails;
}

bool TodayEvents::isHoliday() const
{
    return holiday;
}

QString TodayEvents::getIslamicDate() const
{
    return islamicDate;
}

QString TodayEvents::getPersianDate() const
{
    return persianDate;
}

QString TodayEvents::getGregorianDate() const
{
    return gregorianDate;
}

} // namespace tavlo::date::events
