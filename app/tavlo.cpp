#include "tavlo.h"

#include "date/cjalalidate.h"
#include "date/events/todayevents.h"
#include "date/hijridatecalculator.h"
#include "settings/settingsmanager.h"
#include "ui/general/alerts.h"
#include "ui/home/userdetails.h"
#include "ui/setup/setupwizard.h"
#include "ui/tasks/todaytasks.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"
#include "web/update/updatemanager.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlContext>

namespace tavlo {

namespace {

const QString SettingsErrorText = QStringLiteral("نمیتوان تنظیمات شما را از اوکلاین دریافت کرد، لطفاً اتصال "
                                                 "اینترنت خود را بررسی کنید و در صورت بر قرار بودن "
                                                 "اینترنت لطفاً به پشتیبانی وبسایت اوکلاین اطلاع دهید");

template<typename T>
void deleteLive(const QPointer<T> &object)
{
    if (object)
        object->deleteLater();
}

} // namespace

Tavlo::Tavlo(QObject *parent)
    : QObject(parent)
{
}

Tavlo::~Tavlo()
{
    deleteLive(m_jalaliDate);
    deleteLive(m_oauth2);
    deleteLive(m_webAccessManager);
    deleteLive(m_urlManager);
    deleteLive(m_settingsManager);
    deleteLive(m_apiToken);
    deleteLive(m_userDetails);
    deleteLive(m_alerts);
    deleteLive(m_setupWizard);
    deleteLive(m_hijriDate);
    deleteLive(m_todayEvents);
    deleteLive(m_todayTasks);
    deleteLive(m_updateManager);
}

date::CJalaliDate *Tavlo::getJalaliDate() const
{
    return m_jalaliDate;
}

web::auth::OAuth2 *Tavlo::getOAuth2() const
{
    return m_oauth2;
}

web::WebAccessManager *Tavlo::getWebAccessManager() const
{
    return m_webAccessManager;
}

web::url::UrlManager *Tavlo::getUrlManager() const
{
    return m_urlManager;
}

settings::SettingsManager *Tavlo::getSettingsManager() const
{
    return m_settingsManager;
}

web::auth::ApiToken *Tavlo::getApiToken() const
{
    return m_apiToken;
}

void Tavlo::setApiToken(web::auth::ApiToken *token)
{
    // Token objects have no parent; the replaced one is no longer reachable by anyone.
    if (m_apiToken && m_apiToken != token)
        m_apiToken->deleteLater();
    m_apiToken = token;
}

ui::home::UserDetails *Tavlo::getUserDetails() const
{
    return m_userDetails;
}

settings::UserProfile *Tavlo::getUserProfile() const
{
    return m_userDetails;
}

ui::general::Alerts *Tavlo::getAlerts() const
{
    return m_alerts;
}

ui::setup::SetupWizard *Tavlo::getSetupWizard() const
{
    return m_setupWizard;
}

date::HijriDateCalculator *Tavlo::getHijriDateCalculator() const
{
    return m_hijriDate;
}

date::events::TodayEvents *Tavlo::getTodayEvents() const
{
    return m_todayEvents;
}

ui::tasks::TodayTasks *Tavlo::getTodayTasks() const
{
    return m_todayTasks;
}

web::update::UpdateManager *Tavlo::getUpdateManager() const
{
    return m_updateManager;
}

void Tavlo::onlineSettingsMissing()
{
    if (m_setupWizard)
        emit m_setupWizard->initSetupWizard();
    if (m_oauth2)
        emit m_oauth2->showLoginBox(false);
}

void Tavlo::setContextProperties(QQmlContext *context)
{
    context->setContextProperty(QStringLiteral("tavlo"), this);
    context->setContextProperty(QStringLiteral("jalaliDate"), getJalaliDate());
    context->setContextProperty(QStringLiteral("oauth2"), getOAuth2());
    context->setContextProperty(QStringLiteral("userDetails"), getUserDetails());
    context->setContextProperty(QStringLiteral("alerts"), getAlerts());
    context->setContextProperty(QStringLiteral("settings"), getSettingsManager());
    context->setContextProperty(QStringLiteral("setup"), getSetupWizard());
    context->setContextProperty(QStringLiteral("hijriDate"), getHijriDateCalculator());
    context->setContextProperty(QStringLiteral("todayEvents"), getTodayEvents());
    context->setContextProperty(QStringLiteral("todayTasks"), getTodayTasks());
    context->setContextProperty(QStringLiteral("updater"), getUpdateManager());
}

void Tavlo::initObjects()
{
    m_jalaliDate = new date::CJalaliDate();
    m_oauth2 = new web::auth::OAuth2();
    m_webAccessManager = new web::WebAccessManager();
    m_urlManager = new web::url::UrlManager();
    m_settingsManager = new settings::SettingsManager();
    m_apiToken = nullptr;
    m_userDetails = new ui::home::UserDetails();
    m_alerts = new ui::general::Alerts();
    m_setupWizard = new ui::setup::SetupWizard();
    m_hijriDate = new date::HijriDateCalculator();
    m_todayEvents = new date::events::TodayEvents();
    m_todayTasks = new ui::tasks::TodayTasks();
    m_updateManager = new web::update::UpdateManager();
}

void Tavlo::showSettingsError(int status, const QByteArray &body)
{
    qWarning() << Q_FUNC_INFO << ": Can't get user settings. HTTP Status:" << status
               << "Result:" << web::WebAccessManager::bodyForLog(body);
    if (m_alerts)
        m_alerts->showErrorMessage(SettingsErrorText);
}

void Tavlo::start()
{
    // The tray companion reads this quoted path to start the main program.
    m_settingsManager->setValue(QStringLiteral("app/tavlo_path"),
                                QLatin1Char('"') + QCoreApplication::applicationFilePath() +
                                    QLatin1Char('"'));

    const QString tokenType = m_settingsManager->getStringValue(QStringLiteral("auth/token/token_type"));
    const QString accessToken = m_settingsManager->getStringValue(QStringLiteral("auth/token/access_token"));
    const QString refreshToken =
        m_settingsManager->getStringValue(QStringLiteral("auth/token/refresh_token"));
    const int expiresIn = m_settingsManager->getIntValue(QStringLiteral("auth/token/expires_in"), 0);

    if (accessToken.isNull()) {
        qInfo() << Q_FUNC_INFO << ": No local token found. Showing login form.";
        emit m_oauth2->showLoginBox(true);
    } else {
        qInfo() << Q_FUNC_INFO << ": Found local token. Going to use it.";
        setApiToken(new web::auth::ApiToken(tokenType, accessToken, refreshToken, expiresIn));

        QPointer<Tavlo> self(this);
        auto onSettings = [self](QNetworkReply *reply, int) {
            if (!self)
                return;
            if (!self->m_settingsManager->applyOnlineSettings(reply) && self->m_alerts)
                self->m_alerts->showErrorMessage(settings::SettingsManager::invalidDocumentText());
            emit self->m_oauth2->loginResult(true, QString());
            emit self->m_oauth2->showLoginBox(false);
        };
        auto onRefreshed = [self](bool result, const QString &message) {
            if (!self)
                return;
            if (result) {
                qInfo() << Q_FUNC_INFO << ": Successfully logged in using refresh token.";
                self->m_settingsManager->getOnlineSettings();
                emit self->m_oauth2->loginResult(true, QString());
                emit self->m_oauth2->showLoginBox(false);
            } else {
                qInfo() << Q_FUNC_INFO
                        << ": Failed to use refresh token. Possibly expired refresh token:" << message;
                emit self->m_oauth2->showLoginBox(true);
            }
        };
        auto onRefreshAnswer = [self, onRefreshed](QNetworkReply *reply, int status) {
            if (self)
                self->m_oauth2->tokenResultHandler(reply, status, onRefreshed);
        };
        auto onRefreshFailed = [self](QNetworkReply *reply, int status) {
            if (!self)
                return;
            if (status == 401) {
                qInfo() << Q_FUNC_INFO
                        << ": Tried refresh token and also that was invalid. Now we should show login box.";
                emit self->m_oauth2->showLoginBox(true);
                return;
            }
            self->showSettingsError(status, reply ? reply->readAll() : QByteArray());
        };
        auto onSettingsFailed = [self, refreshToken, onRefreshAnswer, onRefreshFailed](QNetworkReply *reply,
                                                                                       int status) {
            if (!self)
                return;
            if (status == 404) {
                emit self->m_setupWizard->initSetupWizard();
                emit self->m_oauth2->showLoginBox(false);
                return;
            }
            const QByteArray body = reply ? reply->readAll() : QByteArray();
            if (status == 401) {
                qInfo() << Q_FUNC_INFO << ": Possibly expired access token. HTTP Status:" << status
                        << "Result:" << web::WebAccessManager::bodyForLog(body);
                qInfo() << Q_FUNC_INFO << ": Now trying to use refresh token...";
                self->m_oauth2->loginWithRefreshToken(refreshToken, onRefreshAnswer, onRefreshFailed);
                return;
            }
            self->showSettingsError(status, body);
        };
        m_webAccessManager->withAuthenticationHeader()->get(
            m_urlManager->getUrl(QStringLiteral("apps/fa/tavlo-v4/settings/get.html")), onSettings,
            onSettingsFailed);
    }

    m_updateManager->checkForUpdate();
}

void Tavlo::end() {}

QString Tavlo::getAppVersion()
{
    return QStringLiteral("4.0.0");
}

int Tavlo::getAppVersionNumber()
{
    return AppVersionNumber;
}

QString Tavlo::getRegistrationUrl() const
{
    return m_urlManager ? m_urlManager->getUrl(QStringLiteral("register")) : QString();
}

QString Tavlo::getHelpUrl() const
{
    return QStringLiteral(TAVLO_HELP_URL);
}

QString Tavlo::getSupportUrl() const
{
    return QStringLiteral(TAVLO_SUPPORT_URL);
}

QString Tavlo::getHomeUrl() const
{
    return QStringLiteral(TAVLO_HOME_URL);
}

QString Tavlo::trayAppPath()
{
#ifdef Q_OS_WIN
    const QString fileName = QStringLiteral("tavlo-systray.exe");
#else
    const QString fileName = QStringLiteral("tavlo-systray");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}

void Tavlo::startTrayApp()
{
    // The path is the program itself, never a command line: a folder with blanks stays one word.
    // A copy that already runs notices its twin and quits, so starting it again is harmless.
    QProcess::startDetached(trayAppPath(), QStringList(), QCoreApplication::applicationDirPath());
}

} // namespace tavlo
