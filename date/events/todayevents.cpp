#include "todayevents.h"

#include "date/cjalalidate.h"
#include "date/clock.h"
#include "web/applicationregistry.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

namespace tavlo::date::events {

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
    // A second past midnight leaves room for a clock a little behind the service's.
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

void TodayEvents::reload()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    const CJalaliDate *jalali = registry ? registry->getJalaliDate() : nullptr;
    web::WebAccessManager *manager = registry ? registry->getWebAccessManager() : nullptr;
    const web::url::UrlManager *urls = registry ? registry->getUrlManager() : nullptr;
    if (!jalali || !manager || !urls)
        return;

    const QString path = pathFor(jalali->getCurrentJalaliYear(), jalali->getCurrentJalaliMonth(),
                                 jalali->getCurrentJalaliDayInMonth());
    QPointer<TodayEvents> self(this);
    manager->withAuthenticationHeader()->get(
        urls->getUrl(path),
        [self](QNetworkReply *reply, int) {
            if (self)
                self->applyReply(reply->readAll());
        },
        // A failure keeps what the last successful reply gave.
        [](QNetworkReply *, int) {});
}

void TodayEvents::applyReply(const QByteArray &body)
{
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    holiday = document.value(QLatin1String("holiday")).toBool(false);
    events = document.value(QLatin1String("events")).toArray().toVariantList();
    islamicDate = document.value(QLatin1String("islamicDate")).toString();
    persianDate = document.value(QLatin1String("persianDate")).toString();
    gregorianDate = document.value(QLatin1String("gregorianDate")).toString();
    emit eventsChanged(events, holiday);
}

QVariantList TodayEvents::getEvents() const
{
    return events;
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
