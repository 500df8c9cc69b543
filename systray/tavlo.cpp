#include "tavlo.h"

#include "client/tcpclient.h"
#include "date/cjalalidate.h"
#include "server/tcpserver.h"
#include "settings/settingsmanager.h"
#include "task/taskmanager.h"
#include "tray/midnighttimer.h"
#include "tray/trayiconmanager.h"
#include "user/autostart.h"
#include "user/birthdaychecker.h"
#include "user/userdetails.h"
#include "web/auth/apitoken.h"
#include "web/auth/oauth2.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QTimer>
#include <cstdlib>

namespace tavlo {

namespace {

const char SettingsPath[] = "apps/fa/tavlo-v4/settings/get.html";

const QString &signInTitle()
{
    static const QString title = QStringLiteral("ورود به تاولو");
    return title;
}

// B1: no stored access token.
QString noTokenText()
{
    return QStringLiteral(
        "لطفاً با کلیک بر روی این آیکن نرم افزار تاولو را اجرا کرده و وارد حساب کاربری خود در "
        "اوکلاین شوید تا بتوانید به راحتی از تاولو استفاده کنید");
}

// B2: the service holds no settings document for the user.
QString profileTitle()
{
    return QStringLiteral("تکمیل پروفایل کاربری");
}

QString profileText()
{
    return QStringLiteral(
        "لطفاً با کلیک بر روی این آیکن نرم افزار تاولو را اجرا کرده و پروفایل خود را تکمیل کنید تا "
        "بتوانید به راحتی از تاولو استفاده کنید");
}

// B3: the settings request or the refresh grant failed otherwise.
QString unreachableText()
{
    return QStringLiteral(
        "نمیتوان تنظیمات شما را از اوکلاین دریافت کرد، لطفاً اتصال اینترنت خود را بررسی کنید و در "
        "صورت بر قرار بودن اینترنت لطفاً به پشتیبانی وبسایت اوکلاین اطلاع دهید");
}

// B4: the refresh token was refused, or its grant's answer unreadable.
QString refusedText()
{
    return QStringLiteral(
        "متأسفانه نتوانستیم وارد حساب کاربری شما در اوکلاین شویم، برای اینکه رویدادهای تقویم در "
        "تاولو همگام سازی شوند، شما باید با کلیک برروی اینجا وارد حساب کاربری خود در اوکلاین شوید");
}

int watchdogIntervalFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TAVLO_SYSTRAY_WATCHDOG_MS", &ok);
    return ok && value > 0 ? value : Tavlo::DefaultWatchdogIntervalMs;
}

template<typename T>
void deleteGuarded(QPointer<T> &guard)
{
    if (guard)
        guard->deleteLater();
}

} // namespace

Tavlo::Tavlo(QObject *parent)
    : QObject(parent)
    , m_watchdogInterval(watchdogIntervalFromEnvironment())
{
}

Tavlo::~Tavlo()
{
    deleteGuarded(m_jalaliDate);
    deleteGuarded(m_oauth2);
    deleteGuarded(m_webAccessManager);
    deleteGuarded(m_urlManager);
    deleteGuarded(m_settingsManager);
    deleteGuarded(m_apiToken);
    deleteGuarded(m_userDetails);
    deleteGuarded(m_taskManager);
    deleteGuarded(m_trayIconManager);
    deleteGuarded(m_birthdayChecker);
    deleteGuarded(m_tcpServer);
    deleteGuarded(m_tcpClient);
}

Tavlo *Tavlo::instance()
{
    return dynamic_cast<Tavlo *>(ApplicationRegistry::instance());
}

void Tavlo::initObjects()
{
    m_jalaliDate = new date::CJalaliDate();
    m_oauth2 = new web::auth::OAuth2();
    m_webAccessManager = new web::WebAccessManager();
    m_urlManager = new web::url::UrlManager();
    m_settingsManager = new settings::SettingsManager();
    m_apiToken = nullptr;
    m_userDetails = new user::UserDetails();
    // Connects to loginResult, so it needs the auth object and reacts before the others.
    m_taskManager = new task::TaskManager();
    m_trayIconManager = new tray::TrayIconManager();
    m_birthdayChecker = new user::BirthdayChecker();
    m_tcpServer = new server::TcpServer();
    m_tcpServer->setPort(m_localPort);
    m_tcpClient = new client::TcpClient();
    m_tcpClient->setPort(m_localPort);

    connect(m_taskManager, &task::TaskManager::signedOut, this, &Tavlo::onSignedOut);
}

void Tavlo::exitIfRanBefore()
{
    m_tcpClient->connectToServer(
        [this]() {
            qWarning() << Q_FUNC_INFO << ": Application re-run detected. Quiting...";
            m_tcpClient->disconnectFromServer();
            QCoreApplication::quit();
            std::exit(0);
        },
        [this]() { startService(); });
}

void Tavlo::startService()
{
    m_tcpServer->initServer();
    m_trayIconManager->initTrayIcon();
    connect(m_oauth2, &web::auth::OAuth2::loginResult, this, &Tavlo::onLoginResult);
    login();

    m_watchdog = new QTimer(this);
    connect(m_watchdog, &QTimer::timeout, this, &Tavlo::checkLoginStatus);
    m_watchdog->start(m_watchdogInterval);

    // Date texts and the birthday follow the calendar while the program runs.
    m_midnightTimer = new tray::MidnightTimer(this);
    connect(m_midnightTimer, &tray::MidnightTimer::midnight, this, &Tavlo::onMidnight);
    m_midnightTimer->start();
}

void Tavlo::onQuit()
{
    qInfo() << Q_FUNC_INFO << ": Quiting Tavlo systray application...";
    qInfo() << Q_FUNC_INFO << ": Closing up all TCP clients.";
    if (m_tcpServer) {
        m_tcpServer->closeAllClients();
        m_tcpServer->closeServer();
    }
}

void Tavlo::checkLoginStatus()
{
    qInfo() << Q_FUNC_INFO << ": Checking up login status...";
    if (!isLoggedIn) {
        qWarning() << Q_FUNC_INFO << ": User is not logged in. Trying to login...";
        login();
    } else {
        qInfo() << Q_FUNC_INFO << ": User is logged in. No action needed.";
    }
}

void Tavlo::login()
{
    const QString tokenType = m_settingsManager->getStringValue(QStringLiteral("auth/token/token_type"));
    const QString accessToken = m_settingsManager->getStringValue(QStringLiteral("auth/token/access_token"));
    const QString refreshToken =
        m_settingsManager->getStringValue(QStringLiteral("auth/token/refresh_token"));
    const int expiresIn = m_settingsManager->getIntValue(QStringLiteral("auth/token/expires_in"), 0);

    if (accessToken.isNull()) {
        qInfo() << Q_FUNC_INFO << ": No local token found. Showing notif to inform user.";
        showWarning(signInTitle(), noTokenText());
        return;
    }

    qInfo() << Q_FUNC_INFO << ": Found local token. Going to use it.";
    setApiToken(new web::auth::ApiToken(tokenType, accessToken, refreshToken, expiresIn));

    QPointer<Tavlo> self(this);
    m_webAccessManager->withAuthenticationHeader()->get(
        m_urlManager->getUrl(QLatin1String(SettingsPath)),
        [self](QNetworkReply *reply, int) {
            if (!self)
                return;
            if (!self->m_settingsManager->applyOnlineSettings(reply))
                self->showWarning(signInTitle(), settings::SettingsManager::invalidDocumentText());
            emit self->m_oauth2->loginResult(true, QString());
        },
        [self, refreshToken](QNetworkReply *reply, int status) {
            if (!self)
                return;
            if (status == 404) {
                self->showWarning(profileTitle(), profileText());
                return;
            }
            if (status != 401) {
                qWarning() << Q_FUNC_INFO << ": Can't get user settings. HTTP Status:" << status
                           << "Result:" << web::WebAccessManager::bodyForLog(reply->readAll());
                self->showWarning(signInTitle(), unreachableText());
                return;
            }
            qInfo() << Q_FUNC_INFO << ": Possibly expired access token. HTTP Status:" << status
                    << "Result:" << web::WebAccessManager::bodyForLog(reply->readAll());
            qInfo() << Q_FUNC_INFO << ": Now trying to use refresh token...";
            self->m_oauth2->loginWithRefreshToken(
                refreshToken,
                [self](QNetworkReply *tokenReply, int tokenStatus) {
                    if (!self)
                        return;
                    self->m_oauth2->tokenResultHandler(
                        tokenReply, tokenStatus, [self](bool result, const QString &strMessage) {
                            if (!self)
                                return;
                            if (result) {
                                qInfo() << Q_FUNC_INFO << ": Successfully logged in using refresh token.";
                                self->m_settingsManager->getOnlineSettings();
                                emit self->m_oauth2->loginResult(true, QString());
                            } else {
                                qInfo() << Q_FUNC_INFO
                                        << ": Failed to use refresh token. Possibly expired refresh token:"
                                        << strMessage;
                                self->showWarning(signInTitle(), refusedText());
                            }
                        });
                },
                [self](QNetworkReply *tokenReply, int tokenStatus) {
                    if (!self)
                        return;
                    if (tokenStatus == 401) {
                        qInfo()
                            << Q_FUNC_INFO
                            << ": Tried refresh token and also that was invalid. Now we should inform user.";
                        self->showWarning(signInTitle(), refusedText());
                    } else {
                        qWarning() << Q_FUNC_INFO << ": Can't get user settings. HTTP Status:" << tokenStatus
                                   << "Result:" << web::WebAccessManager::bodyForLog(tokenReply->readAll());
                        self->showWarning(signInTitle(), unreachableText());
                    }
                });
        });
}

void Tavlo::onLoginResult(bool result, QString)
{
    isLoggedIn = result;
    if (!result)
        return;
    if (m_userDetails)
        user::AutoStart::apply(m_userDetails->getAutoStart(), QCoreApplication::applicationFilePath());
}

void Tavlo::onSignedOut()
{
    // The main program signed out (or in as someone else): the watchdog takes over again.
    isLoggedIn = false;
}

void Tavlo::onMidnight()
{
    if (m_trayIconManager)
        m_trayIconManager->refreshDate();
    if (isLoggedIn && m_birthdayChecker)
        m_birthdayChecker->checkBirthday(true, QString());
}

void Tavlo::onlineSettingsMissing()
{
    showWarning(profileTitle(), profileText());
}

void Tavlo::showWarning(const QString &strTitle, const QString &strText)
{
    if (m_trayIconManager)
        m_trayIconManager->showMessage(strTitle, strText, QSystemTrayIcon::Warning);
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
    // Token objects have no parent; the one replaced here is no longer used by anyone.
    if (m_apiToken && m_apiToken != token)
        m_apiToken->deleteLater();
    m_apiToken = token;
}

settings::UserProfile *Tavlo::getUserProfile() const
{
    return m_userDetails;
}

user::UserDetails *Tavlo::getUserDetails() const
{
    return m_userDetails;
}

task::TaskManager *Tavlo::getTaskManager() const
{
    return m_taskManager;
}

tray::TrayIconManager *Tavlo::getTrayIconManager() const
{
    return m_trayIconManager;
}

user::BirthdayChecker *Tavlo::getBirthdayChecker() const
{
    return m_birthdayChecker;
}

server::TcpServer *Tavlo::getTcpServer() const
{
    return m_tcpServer;
}

client::TcpClient *Tavlo::getTcpClient() const
{
    return m_tcpClient;
}

} // namespace tavlo
