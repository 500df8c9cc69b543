// The three real programs together: tavlo-service with a fresh database, tavlo signed in through
// its own form (driven by the automation hook), the tray companion that tavlo starts from its own
// folder, a due reminder shown as a desktop notification, a second tray copy that quits at once,
// and signing out in tavlo, which ends the tray's polling of that account.
//
// The programs run from a folder with a blank in its name. The test answers
// org.freedesktop.Notifications itself on its private session bus (there is no tray under Xvfb,
// so the tray companion speaks to the desktop's notification server).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QUrlQuery>
#include <csignal>
#include <memory>

#ifndef TAVLO_BINARY
#error "TAVLO_BINARY, TAVLO_SYSTRAY_BINARY and TAVLO_SERVICE_BINARY name the programs under test"
#endif

namespace {

constexpr int WaitMs = 60000;
const QString UserName = QStringLiteral("demo");
const QString Password = QStringLiteral("e2e-Secret-42");
const QString ReminderTitle = QStringLiteral("تماس با مادربزرگ");
const QString ReminderText = QStringLiteral("ساعت پنج عصر، پیش از شام");
const QString LaterTitle = QStringLiteral("پرداخت قبض برق");
// The tray's sign-in balloon, shown when no token is stored.
const QString SignInTitle = QStringLiteral("ورود به تاولو");

const QString TrayStarted = QStringLiteral(": Started Tavlo system tray service.");
const QString TrayReload = QStringLiteral(": Reloading reminder tasks...");
// Whichever notices first: the poll finding the stored token gone, or a renewal finding it gone.
const QString TrayStopped = QStringLiteral(": Signed out. Stopping reminder polling.");
const QString TrayPollFailed = QStringLiteral(": Getting reminders failed; asking again at the next poll.");
const QString SignedOutForGood = QStringLiteral(": The session's tokens were refused. Signing out.");
const QString TokenRequest = QStringLiteral(": Request: POST /user/fa/oauth2/access/token.json");
// Short enough that the test lives through several renewals of both programs.
const QString TokenLifetime = QStringLiteral("10");
const QString TrayWatchdog = QStringLiteral(": Checking up login status...");
const QString TrayRerun = QStringLiteral(": Application re-run detected. Quiting...");
constexpr quint16 TrayPort = 38585;

// Every request refused with 401 (other than a renewal, which the store mends when the other
// program rotated the pair a moment before) is sent again, after a renewal by either program, and
// answered with success.
bool everyRefusalAnsweredLater(const QStringList &lines)
{
    const QString request = QStringLiteral(": Request: ");
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int at = line.indexOf(request);
        if (at < 0 || !line.contains(QLatin1String(" 401 ")) || line.contains(TokenRequest))
            continue;
        // "METHOD /path " of the refused request.
        const QString what = line.mid(at, line.indexOf(QLatin1String(" 401 "), at) - at + 1);
        const QRegularExpression success(QStringLiteral(" 20\\d "));
        bool answered = false;
        for (int j = i + 1; j < lines.size() && !answered; ++j)
            answered = lines.at(j).contains(what) && lines.at(j).contains(success);
        if (!answered)
            return false;
    }
    return true;
}

bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

const QString ReminderRequest = QStringLiteral(": Request: GET /apps/fa/tavlo-v4/task-reminder/");
// Timed and time-only reminders come with their occurrences, asked at the sign-in and every poll.
const QString OccurrencesRequest = QStringLiteral(": Request: GET /apps/fa/tavlo-v4/occurrences.json ");

} // namespace

// Answers the desktop notification interface and keeps what it was asked to show.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        QString summary;
        QString body;
    };
    QList<Shown> shown;

    int count(const QString &strSummary) const
    {
        int n = 0;
        for (const Shown &s : shown)
            n += s.summary == strSummary ? 1 : 0;
        return n;
    }

public slots:
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append({appName, summary, body});
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Tavlo tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("tavlo-e2e");
    }
    void CloseNotification(uint) {}
};

class TestEndToEnd : public QObject
{
    Q_OBJECT

public:
    ~TestEndToEnd() override { endEverything(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { endEverything(); }

    // In order: each step builds on the one before.
    void signInThroughTheForm();
    void trayStartedFromTheMainProgramsFolder();
    void dueReminderShownOnceAsNotification();
    void secondTrayCopyExitsAtOnce();
    void tokensRotateWhileBothProgramsRun();
    void reminderDueAfterTheTokensExpiredShownOnce();
    void windowCreatesAndEditsAfterTheTokenExpired();
    void trayRestartedShowsNothingTwice();
    void serviceDownThenUpTrayPollsAgain();
    void signingOutStopsTheTraysPolling();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QProcessEnvironment environment() const;
    bool signInForCalls();
    QByteArray call(const QByteArray &method, const QString &relative, const QByteArray &body,
                    const QByteArray &contentType, int *status);
    QString ask(const QString &command);
    // Clicks once the target is shown and enabled (overlays fade in and out).
    bool clickWhenReady(const QString &target);
    QStringList logLines(const QString &file) const;
    int logCount(const QString &file, const QString &text) const;
    QList<qint64> processesOfThisRun(const QString &programName) const;
    bool startService(quint16 port);
    static bool running(qint64 pid);
    void endEverything();

    QTemporaryDir m_dir;
    QString m_programDir;
    QString m_marker;
    QString m_baseUrl;
    QString m_token;
    QProcess m_service;
    QProcess m_tavlo;
    QProcess m_restartedTray;
    QString m_database;
    QLocalSocket m_hook;
    NotificationServer m_notifications;
    QNetworkAccessManager m_network;
    qint64 m_trayPid = 0;
    bool m_stepFailed = false;
};

void TestEndToEnd::init()
{
    if (m_stepFailed)
        QSKIP("an earlier step failed");
}

void TestEndToEnd::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    m_stepFailed = true;
    // What the programs said, for whoever reads the failure.
    for (const QString &file : {QStringLiteral("programs.log"), QStringLiteral("service.log")}) {
        const QStringList lines = logLines(file);
        qInfo().noquote() << "---- last lines of" << file;
        for (const QString &line : lines.mid(qMax(0, lines.size() - 40)))
            qInfo().noquote() << line;
    }
}

QProcessEnvironment TestEndToEnd::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // One settings store for both programs, private to this test.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("TAVLO_SERVICE_URL"), m_baseUrl);
    env.insert(QStringLiteral("TAVLO_AUTOMATION_SOCKET"), path(QStringLiteral("automation.sock")));
    env.insert(QStringLiteral("TAVLO_SYSTRAY_POLL_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("TAVLO_SYSTRAY_WATCHDOG_MS"), QStringLiteral("1000"));
    // Every process of this run carries it, also the tray that tavlo starts detached.
    env.insert(QStringLiteral("TAVLO_E2E_RUN"), m_marker);
    return env;
}

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_marker = m_dir.path();
    qRegisterMetaType<QProcess::ExitStatus>();

    // A tray companion that already answers on its fixed port would take this run's place.
    QTRY_VERIFY2_WITH_TIMEOUT(portIsFree(TrayPort), "the tray port 38585 is held by another program", WaitMs);

    // Both programs in one folder whose name has a blank, as under "Program Files".
    m_programDir = path(QStringLiteral("Tavlo Programs"));
    QVERIFY(QDir().mkpath(m_programDir));
    QVERIFY(QFile::copy(QStringLiteral(TAVLO_BINARY), m_programDir + QStringLiteral("/tavlo")));
    QVERIFY(
        QFile::copy(QStringLiteral(TAVLO_SYSTRAY_BINARY), m_programDir + QStringLiteral("/tavlo-systray")));

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus");
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // The service, with a fresh database and its request log in a file.
    const QString database = path(QStringLiteral("tavlo.sqlite"));
    QProcess addUser;
    addUser.start(QStringLiteral(TAVLO_SERVICE_BINARY), {QStringLiteral("user"), QStringLiteral("add"),
                                                         UserName, QStringLiteral("--database"), database});
    QVERIFY(addUser.waitForStarted());
    addUser.write(Password.toUtf8() + '\n');
    addUser.closeWriteChannel();
    QVERIFY(addUser.waitForFinished(WaitMs));
    QCOMPARE(addUser.exitCode(), 0);

    m_database = database;
    QVERIFY(startService(0));

    // The account has its settings document, and a reminder that is due now, before tavlo starts:
    // the tray's first poll must find it.
    QVERIFY(signInForCalls());
    int status = 0;

    const QJsonObject settings{
        {QStringLiteral("user"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("سارا")},
                     {QStringLiteral("birthday"),
                      QDateTime::currentDateTime().addMonths(-6).addYears(-30).toSecsSinceEpoch()},
                     {QStringLiteral("showBirthVariants"), true},
                     {QStringLiteral("celebrateBirthday"), false}}},
        {QStringLiteral("app"),
         QJsonObject{{QStringLiteral("windows"), QJsonObject{{QStringLiteral("autoStart"), false}}}}}};
    call("POST", QStringLiteral("apps/fa/tavlo-v4/settings/set.html"),
         QJsonDocument(settings).toJson(QJsonDocument::Compact), "application/json", &status);
    QCOMPARE(status, 200);

    // A time of day a few seconds ago: due at every poll of the next five minutes.
    const QJsonObject reminder{{QStringLiteral("title"), ReminderTitle},
                               {QStringLiteral("description"), ReminderText},
                               {QStringLiteral("trigger_date"), QJsonValue::Null},
                               {QStringLiteral("trigger_time"),
                                QTime::currentTime().addSecs(-3).toString(QStringLiteral("HH:mm:ss"))}};
    call("POST", QStringLiteral("apps/fa/tavlo-v4/tasks.json"),
         QJsonDocument(reminder).toJson(QJsonDocument::Compact), "application/json", &status);
    QVERIFY2(status / 100 == 2, qPrintable(QString::number(status)));
}

bool TestEndToEnd::startService(quint16 port)
{
    // The service's clock runs this many seconds ahead; written before its first start.
    QFile clock(path(QStringLiteral("clock")));
    if (!clock.exists() && (!clock.open(QIODevice::WriteOnly) || clock.write("0") != 1))
        return false;
    clock.close();
    QProcessEnvironment serviceEnv = QProcessEnvironment::systemEnvironment();
    serviceEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    m_service.setProcessEnvironment(serviceEnv);
    // Appended, so a restart keeps the lines before it.
    m_service.setStandardErrorFile(path(QStringLiteral("service.log")), QIODevice::Append);
    m_service.start(QStringLiteral(TAVLO_SERVICE_BINARY),
                    {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(port), QStringLiteral("--database"),
                     m_database, QStringLiteral("--access-token-lifetime"), TokenLifetime,
                     QStringLiteral("--test-clock-file"), path(QStringLiteral("clock"))});
    if (!m_service.waitForStarted())
        return false;
    if (!QTest::qWaitFor([this] { return m_service.canReadLine() || m_service.state() != QProcess::Running; },
                         WaitMs))
        return false;
    const QString listening = QString::fromUtf8(m_service.readLine()).trimmed();
    if (!listening.startsWith(QLatin1String("Listening on http://127.0.0.1:")))
        return false;
    m_baseUrl = listening.mid(int(qstrlen("Listening on ")));
    return true;
}

// A token of the test's own, from a sign-in of its own, for calls made beside the programs.
bool TestEndToEnd::signInForCalls()
{
    QUrlQuery grant;
    grant.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    grant.addQueryItem(QStringLiteral("username"), UserName);
    grant.addQueryItem(QStringLiteral("password"), Password);
    m_token.clear();
    int status = 0;
    const QByteArray tokenReply =
        call("POST", QStringLiteral("user/fa/oauth2/access/token.json"),
             grant.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded", &status);
    m_token = QJsonDocument::fromJson(tokenReply).object().value(QStringLiteral("access_token")).toString();
    return status == 200 && !m_token.isEmpty();
}

QByteArray TestEndToEnd::call(const QByteArray &method, const QString &relative, const QByteArray &body,
                              const QByteArray &contentType, int *status)
{
    QNetworkRequest request(QUrl(m_baseUrl + relative));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(WaitMs);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QString TestEndToEnd::ask(const QString &command)
{
    if (m_hook.state() != QLocalSocket::ConnectedState)
        return QStringLiteral("error not connected");
    m_hook.write(command.toUtf8() + '\n');
    m_hook.flush();
    while (!m_hook.canReadLine()) {
        if (!m_hook.waitForReadyRead(WaitMs))
            return QStringLiteral("error no answer");
    }
    return QString::fromUtf8(m_hook.readLine()).trimmed();
}

bool TestEndToEnd::clickWhenReady(const QString &target)
{
    return QTest::qWaitFor([&] { return ask(QStringLiteral("click ") + target) == QLatin1String("ok"); },
                           WaitMs);
}

QStringList TestEndToEnd::logLines(const QString &file) const
{
    QFile log(path(file));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
}

int TestEndToEnd::logCount(const QString &file, const QString &text) const
{
    const QStringList lines = logLines(file);
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

bool TestEndToEnd::running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": a zombie has ended.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

QList<qint64> TestEndToEnd::processesOfThisRun(const QString &programName) const
{
    QList<qint64> pids;
    const QByteArray marker = "TAVLO_E2E_RUN=" + m_marker.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || !running(pid))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(marker))
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (programName.isEmpty() || QFileInfo(exe).fileName() == programName)
            pids << pid;
    }
    return pids;
}

void TestEndToEnd::endEverything()
{
    m_hook.abort();
    if (m_restartedTray.state() != QProcess::NotRunning) {
        m_restartedTray.kill();
        m_restartedTray.waitForFinished(WaitMs);
    }
    if (m_tavlo.state() != QProcess::NotRunning) {
        m_tavlo.kill();
        m_tavlo.waitForFinished(WaitMs);
    }
    // The tray was started detached, so it is found by the marker in its environment.
    if (!m_marker.isEmpty()) {
        for (qint64 pid : processesOfThisRun(QString())) {
            ::kill(pid_t(pid), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(!running(pid), WaitMs);
        }
    }
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate();
        if (!m_service.waitForFinished(WaitMs)) {
            m_service.kill();
            m_service.waitForFinished(WaitMs);
        }
    }
}

void TestEndToEnd::signInThroughTheForm()
{
    m_tavlo.setProcessEnvironment(environment());
    // tavlo's output and, inherited, its tray companion's.
    m_tavlo.setProcessChannelMode(QProcess::MergedChannels);
    m_tavlo.setStandardOutputFile(path(QStringLiteral("programs.log")));
    m_tavlo.start(m_programDir + QStringLiteral("/tavlo"), QStringList());
    QVERIFY(m_tavlo.waitForStarted());

    const QString socket = path(QStringLiteral("automation.sock"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || m_tavlo.state() != QProcess::Running, WaitMs);
    m_hook.connectToServer(socket);
    QVERIFY2(m_hook.waitForConnected(WaitMs),
             "no automation hook; was tavlo built with TAVLO_AUTOMATION=ON?");

    // No stored token: the window opens the sign-in form, the toolbar waits behind it.
    QTRY_COMPARE_WITH_TIMEOUT(ask(QStringLiteral("get loginGlassMessage opacity")), QStringLiteral("ok 1"),
                              WaitMs);
    QCOMPARE(ask(QStringLiteral("click toolBtnLogout")), QStringLiteral("error toolBtnLogout is disabled"));

    QCOMPARE(ask(QStringLiteral("set textUsername text ") + UserName), QStringLiteral("ok"));
    QCOMPARE(ask(QStringLiteral("set textPassword text ") + Password), QStringLiteral("ok"));
    QCOMPARE(ask(QStringLiteral("click buttonLogin")), QStringLiteral("ok"));

    // Signed in: the form has closed and the toolbar is usable again.
    QTRY_COMPARE_WITH_TIMEOUT(ask(QStringLiteral("get toolBtnLogout enabled")), QStringLiteral("ok true"),
                              WaitMs);
    QCOMPARE(ask(QStringLiteral("get labelLoginError visible")), QStringLiteral("ok false"));
    QSettings store(path(QStringLiteral("config/Oakline/Tavlo.conf")), QSettings::IniFormat);
    QVERIFY(store.contains(QStringLiteral("auth/token/access_token")));
    QCOMPARE(store.value(QStringLiteral("app/tavlo_path")).toString(),
             QLatin1Char('"') + m_programDir + QStringLiteral("/tavlo\""));
}

void TestEndToEnd::trayStartedFromTheMainProgramsFolder()
{
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayStarted) == 1, WaitMs);
    const QList<qint64> trays = processesOfThisRun(QStringLiteral("tavlo-systray"));
    QCOMPARE(trays.size(), 1);
    m_trayPid = trays.first();
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_trayPid)),
             m_programDir + QStringLiteral("/tavlo-systray"));
}

void TestEndToEnd::dueReminderShownOnceAsNotification()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_notifications.count(ReminderTitle) > 0, WaitMs);
    const auto shown =
        std::find_if(m_notifications.shown.cbegin(), m_notifications.shown.cend(),
                     [](const NotificationServer::Shown &s) { return s.summary == ReminderTitle; });
    QCOMPARE(shown->body, ReminderText);
    QCOMPARE(shown->appName, QStringLiteral("Tavlo"));
    // The occurrences query asked with the stored token and the service answered it; the time
    // query is no longer asked, the day's query still is.
    QVERIFY(logCount(QStringLiteral("service.log"), OccurrencesRequest) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        logCount(QStringLiteral("service.log"), ReminderRequest + QStringLiteral("date/")) > 0, WaitMs);
    QCOMPARE(logCount(QStringLiteral("service.log"), ReminderRequest + QStringLiteral("time/")), 0);

    // Later polls return it again; it is not shown again.
    const int reloads = logCount(QStringLiteral("programs.log"), TrayReload);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayReload) >= reloads + 3, WaitMs);
    QCOMPARE(m_notifications.count(ReminderTitle), 1);
}

void TestEndToEnd::secondTrayCopyExitsAtOnce()
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(m_programDir + QStringLiteral("/tavlo-systray"), QStringList());
    QVERIFY(second.waitForStarted());
    QVERIFY(second.waitForFinished(WaitMs));
    const QByteArray output = second.readAll();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(output.contains(TrayRerun.toUtf8()), output.constData());
    QVERIFY2(!output.contains(TrayStarted.toUtf8()), output.constData());
    // The first copy keeps running, alone.
    QVERIFY(running(m_trayPid));
    QCOMPARE(processesOfThisRun(QStringLiteral("tavlo-systray")), QList<qint64>{m_trayPid});
}

void TestEndToEnd::tokensRotateWhileBothProgramsRun()
{
    // Tokens live ten seconds: wait for two more renewals of the shared pair.
    const int grants = logCount(QStringLiteral("service.log"), TokenRequest);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("service.log"), TokenRequest) >= grants + 2, WaitMs);
    const int polls = logCount(QStringLiteral("service.log"), ReminderRequest);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("service.log"), ReminderRequest) >= polls + 6, WaitMs);

    // Neither program was signed out: the window's toolbar is usable, no sign-in form, and the
    // tray's latest queries were answered.
    QCOMPARE(logCount(QStringLiteral("programs.log"), SignedOutForGood), 0);
    QCOMPARE(ask(QStringLiteral("get toolBtnLogout enabled")), QStringLiteral("ok true"));
    QCOMPARE(ask(QStringLiteral("get loginGlassMessage opacity")), QStringLiteral("ok 0"));
    const QStringList lines = logLines(QStringLiteral("service.log"));
    QString lastPoll;
    for (const QString &line : lines) {
        if (line.contains(ReminderRequest))
            lastPoll = line;
    }
    QVERIFY2(lastPoll.contains(QLatin1String(" 200 ")), qPrintable(lastPoll));
    QVERIFY2(everyRefusalAnsweredLater(lines), "a refused request was not sent again");
    QCOMPARE(m_notifications.count(ReminderTitle), 1);
}

void TestEndToEnd::reminderDueAfterTheTokensExpiredShownOnce()
{
    // Added from outside while both programs run on tokens that have long expired: due half a
    // minute from now, so the tray finds it only with renewed tokens.
    QVERIFY(signInForCalls());
    const QJsonObject reminder{{QStringLiteral("title"), LaterTitle},
                               {QStringLiteral("description"), QJsonValue::Null},
                               {QStringLiteral("trigger_date"), QJsonValue::Null},
                               {QStringLiteral("trigger_time"),
                                QTime::currentTime().addSecs(30).toString(QStringLiteral("HH:mm:ss"))}};
    int status = 0;
    call("POST", QStringLiteral("apps/fa/tavlo-v4/tasks.json"),
         QJsonDocument(reminder).toJson(QJsonDocument::Compact), "application/json", &status);
    QCOMPARE(status, 201);
    QCOMPARE(m_notifications.count(LaterTitle), 0);

    QTRY_VERIFY_WITH_TIMEOUT(m_notifications.count(LaterTitle) > 0, WaitMs);
    // Later polls within its five minutes return it again; it is not shown again.
    const int reloads = logCount(QStringLiteral("programs.log"), TrayReload);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayReload) >= reloads + 3, WaitMs);
    QCOMPARE(m_notifications.count(LaterTitle), 1);
    QCOMPARE(logCount(QStringLiteral("programs.log"), SignedOutForGood), 0);
}

void TestEndToEnd::windowCreatesAndEditsAfterTheTokenExpired()
{
    // An hour later on the service's clock: both programs' access tokens have run out.
    QFile clock(path(QStringLiteral("clock")));
    QVERIFY(clock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    clock.write("3601");
    clock.close();
    const int lineBefore = logLines(QStringLiteral("service.log")).size();

    // A page change asked during a running transition is dropped: ask until the page is there.
    QVERIFY(QTest::qWaitFor(
        [this] {
            return ask(QStringLiteral("click toolBtnTodayTasks")) == QLatin1String("ok") &&
                   ask(QStringLiteral("get todayTasksPage enabled")) == QLatin1String("ok true");
        },
        WaitMs));
    QVERIFY(clickWhenReady(QStringLiteral("buttonNewTask")));
    const QString title = QStringLiteral("خرید نان");
    QCOMPARE(ask(QStringLiteral("set glassTaskCardNew/textTaskTitle text ") + title), QStringLiteral("ok"));
    const QString created = QStringLiteral(": Request: POST /apps/fa/tavlo-v4/tasks.json 201");
    const int createdBefore = logCount(QStringLiteral("service.log"), created);
    QVERIFY(clickWhenReady(QStringLiteral("glassTaskCardNew/buttonTaskSubmit")));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("service.log"), created) == createdBefore + 1, WaitMs);

    QVERIFY(clickWhenReady(QStringLiteral("taskCard0/buttonCardEdit")));
    QCOMPARE(
        ask(QStringLiteral("set glassTaskCardEdit/textTaskTitle text ") + title + QStringLiteral(" و شیر")),
        QStringLiteral("ok"));
    QVERIFY(clickWhenReady(QStringLiteral("glassTaskCardEdit/buttonTaskSubmit")));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("service.log"), QStringLiteral(" 200 ")) > 0 &&
                                 logCount(QStringLiteral("service.log"),
                                          QStringLiteral(": Request: PUT /apps/fa/tavlo-v4/tasks/")) == 1,
                             WaitMs);
    bool edited = false;
    for (const QString &line : logLines(QStringLiteral("service.log")))
        edited = edited || (line.contains(QLatin1String(": Request: PUT /apps/fa/tavlo-v4/tasks/")) &&
                            line.contains(QLatin1String(" 200 ")));
    QVERIFY(edited);

    // Since the clock moved, every refused request was followed by a renewal, and nobody was signed out.
    const QStringList lines = logLines(QStringLiteral("service.log")).mid(lineBefore);
    QVERIFY2(
        std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.contains(TokenRequest); }),
        "no renewal after the clock moved");
    QVERIFY2(everyRefusalAnsweredLater(lines), "a refused request was not sent again");
    QCOMPARE(logCount(QStringLiteral("programs.log"), SignedOutForGood), 0);
    QCOMPARE(ask(QStringLiteral("get loginGlassMessage opacity")), QStringLiteral("ok 0"));
    QVERIFY(clickWhenReady(QStringLiteral("toolBtnHome")));
}

void TestEndToEnd::trayRestartedShowsNothingTwice()
{
    ::kill(pid_t(m_trayPid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!running(m_trayPid), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(TrayPort), WaitMs);

    const int reloads = logCount(QStringLiteral("programs.log"), TrayReload);
    m_restartedTray.setProcessEnvironment(environment());
    m_restartedTray.setProcessChannelMode(QProcess::MergedChannels);
    m_restartedTray.setStandardOutputFile(path(QStringLiteral("programs.log")), QIODevice::Append);
    m_restartedTray.start(m_programDir + QStringLiteral("/tavlo-systray"), QStringList());
    QVERIFY(m_restartedTray.waitForStarted());
    m_trayPid = m_restartedTray.processId();

    // The reminder is still due at these polls; the restarted tray remembers it was shown today.
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayReload) >= reloads + 3, WaitMs);
    QCOMPARE(m_notifications.count(ReminderTitle), 1);
}

void TestEndToEnd::serviceDownThenUpTrayPollsAgain()
{
    const quint16 port = quint16(QUrl(m_baseUrl).port());
    const int failures = logCount(QStringLiteral("programs.log"), TrayPollFailed);
    m_service.terminate();
    QVERIFY(m_service.waitForFinished(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayPollFailed) >= failures + 6,
                             WaitMs);

    const int polls = logCount(QStringLiteral("service.log"), ReminderRequest);
    QVERIFY(startService(port));
    // The same tray, not restarted, asks again and is answered.
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("service.log"), ReminderRequest) >= polls + 3, WaitMs);
    QVERIFY(running(m_trayPid));
    QCOMPARE(logCount(QStringLiteral("programs.log"), SignedOutForGood), 0);
    QCOMPARE(m_notifications.count(ReminderTitle), 1);
}

void TestEndToEnd::signingOutStopsTheTraysPolling()
{
    const int signInBalloons = m_notifications.count(SignInTitle);
    QSignalSpy finished(&m_tavlo, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QCOMPARE(ask(QStringLiteral("click toolBtnLogout")), QStringLiteral("ok"));
    QVERIFY(finished.count() > 0 || finished.wait(WaitMs));
    QCOMPARE(m_tavlo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_tavlo.exitCode(), 0);

    QSettings store(path(QStringLiteral("config/Oakline/Tavlo.conf")), QSettings::IniFormat);
    QVERIFY(!store.contains(QStringLiteral("auth/token/access_token")));
    QVERIFY(!store.contains(QStringLiteral("auth/token/refresh_token")));

    // At its next tick the tray notices and stops; its watchdog then asks the user to sign in.
    QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayStopped), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_notifications.count(SignInTitle) > signInBalloons, WaitMs);
    const int reloads = logCount(QStringLiteral("programs.log"), TrayReload);
    // A query sent just before the stop may still be on its way.
    const int ticks = logCount(QStringLiteral("programs.log"), TrayWatchdog);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayWatchdog) >= ticks + 2, WaitMs);
    const int queries = logCount(QStringLiteral("service.log"), ReminderRequest);

    // Several watchdog periods later (each as long as a poll period) nothing more was asked.
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("programs.log"), TrayWatchdog) >= ticks + 5, WaitMs);
    QCOMPARE(logCount(QStringLiteral("programs.log"), TrayReload), reloads);
    QCOMPARE(logCount(QStringLiteral("service.log"), ReminderRequest), queries);
    QCOMPARE(logCount(QStringLiteral("programs.log"), TrayStopped), 1);
    // Signed out is not quit: the tray keeps running for the next sign-in.
    QVERIFY(running(m_trayPid));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
