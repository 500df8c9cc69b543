#include "task/taskmanager.h"

#include "date/cjalalidate.h"
#include "date/clock.h"
#include "settings/settingsmanager.h"
#include "tavlo.h"
#include "tray/trayiconmanager.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QTime>
#include <QTimer>

namespace tavlo::task {

namespace {

const char DateTemplate[] = "apps/fa/tavlo-v4/task-reminder/date/$YEAR/$MONTH/$DAY.json?page=1";
const char TimeTemplate[] = "apps/fa/tavlo-v4/task-reminder/time/$HOUR/$MINUTE/$SECONDS.json?page=1";
const char DateTimeTemplate[] =
    "apps/fa/tavlo-v4/task-reminder/date-time/$YEAR/$MONTH/$DAY/$HOUR/$MINUTE/$SECONDS.json?page=1";

// Fills a template from today's Jalali date and the local time, read once for this path.
QString fillTemplate(const char *pattern)
{
    QString path = QLatin1String(pattern);
    Tavlo *app = Tavlo::instance();
    const date::CJalaliDate *date = app ? app->getJalaliDate() : nullptr;
    if (date) {
        const QString today = date->getCurrentJalaliDate();
        path.replace(QLatin1String("$YEAR"), today.left(4));
        path.replace(QLatin1String("$MONTH"), today.mid(5, 2));
        path.replace(QLatin1String("$DAY"), today.right(2));
    }
    const QTime now = date::Clock::currentTime();
    path.replace(QLatin1String("$HOUR"), QString::number(now.hour()));
    path.replace(QLatin1String("$MINUTE"), QString::number(now.minute()));
    path.replace(QLatin1String("$SECONDS"), QString::number(now.second()));
    return path;
}

int pollIntervalFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TAVLO_SYSTRAY_POLL_MS", &ok);
    return ok && value > 0 ? value : TaskManager::DefaultPollIntervalMs;
}

} // namespace

TaskManager::TaskManager(QObject *parent)
    : QObject(parent)
    , m_pollInterval(pollIntervalFromEnvironment())
{
    Tavlo *app = Tavlo::instance();
    if (app && app->getOAuth2())
        connect(app->getOAuth2(), &web::auth::OAuth2::loginResult, this, &TaskManager::initWorker);
}

bool TaskManager::isPolling() const
{
    return m_timer && m_timer->isActive();
}

QList<QJsonObject> TaskManager::getShownTasks() const
{
    QMutexLocker locker(&m_mutex);
    return shownTasks;
}

QString TaskManager::datePath() const
{
    return fillTemplate(DateTemplate);
}

QString TaskManager::timePath() const
{
    return fillTemplate(TimeTemplate);
}

QString TaskManager::dateTimePath() const
{
    return fillTemplate(DateTimeTemplate);
}

void TaskManager::initWorker(bool bStart)
{
    if (!bStart) {
        qInfo() << Q_FUNC_INFO
                << ": Will not start task manager timer due to failed Oakline account login result.";
        return;
    }
    // One timer for the run, however many sign-in results arrive.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &TaskManager::reload);
    m_timer->start(m_pollInterval);
}

void TaskManager::stopPolling()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    QMutexLocker locker(&m_mutex);
    shownTasks.clear();
}

bool TaskManager::tokenStillCurrent() const
{
    Tavlo *app = Tavlo::instance();
    if (!app || !app->getSettingsManager())
        return false;
    const QString stored =
        app->getSettingsManager()->getStringValue(QStringLiteral("auth/token/access_token"));
    const web::auth::ApiToken *token = app->getApiToken();
    return !stored.isNull() && token && token->getAccessToken() == stored;
}

void TaskManager::reload()
{
    if (!tokenStillCurrent()) {
        qInfo() << Q_FUNC_INFO << ": Stored token is gone or replaced. Stopping reminder polling.";
        stopPolling();
        emit signedOut();
        return;
    }
    qInfo() << Q_FUNC_INFO << ": Reloading reminder tasks...";
    reloadByDate();
    reloadByTime();
    reloadByDateTime();
}

void TaskManager::reloadByDate()
{
    fetchReminders(datePath());
}

void TaskManager::reloadByTime()
{
    fetchReminders(timePath());
}

void TaskManager::reloadByDateTime()
{
    fetchReminders(dateTimePath());
}

void TaskManager::fetchReminders(const QString &strPath)
{
    Tavlo *app = Tavlo::instance();
    if (!app || !app->getWebAccessManager() || !app->getUrlManager())
        return;
    QPointer<TaskManager> self(this);
    // A failed query is left to the next tick: no log line, no balloon.
    app->getWebAccessManager()->withAuthenticationHeader()->get(
        app->getUrlManager()->getUrl(strPath),
        [self](QNetworkReply *reply, int) {
            if (self)
                self->onRemindersReceived(reply);
        },
        [](QNetworkReply *, int) {});
}

void TaskManager::onRemindersReceived(QNetworkReply *reply)
{
    onRemindersReceived(reply->readAll());
}

void TaskManager::onRemindersReceived(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        return;
    const QJsonArray records = document.array();
    Tavlo *app = Tavlo::instance();
    tray::TrayIconManager *tray = app ? app->getTrayIconManager() : nullptr;

    QMutexLocker locker(&m_mutex);
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const int id = record.value(QStringLiteral("id")).toInt(0);
        bool found = false;
        for (QJsonObject &shown : shownTasks) {
            if (shown.value(QStringLiteral("id")).toInt(0) != id)
                continue;
            found = true;
            if (record.value(QStringLiteral("updated_at")).toInt(0) !=
                shown.value(QStringLiteral("updated_at")).toInt(0)) {
                if (tray)
                    tray->showReminder(record);
                shown = record;
            }
            break;
        }
        if (!found) {
            if (tray)
                tray->showReminder(record);
            shownTasks.append(record);
        }
    }
}

} // namespace tavlo::task
