/*
 * Follows a message from the tray over a real D-Bus session bus to a notification server, and the
 * click back, on a desktop without a notification area. FakeNotificationServer takes the name
 * org.freedesktop.Notifications and records the Notify calls. The test finds its own message
 * there, emits ActionInvoked with the recorded id and waits until the main program, here a small
 * shell script, has left a marker file. The server is registered in initTestCase, before the tray
 * is built.
 */
#include "settings/settingsmanager.h"
#include "tavlo.h"
#include "tray/trayiconmanager.h"
#include "traytestsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

// A notification server of a few lines, on its own connection to the test session's bus.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        int timeout;
    };
    QList<Received> received;

public slots:
    // Qt exports this slot under the signature its C++ types give, so their order and types must
    // stay as the notification interface defines them, including the unnamed arguments that are
    // ignored here.
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int timeout)
    {
        // The increment comes first, so ids begin at 1; in this interface 0 means that no earlier
        // notification is replaced.
        const uint id = ++m_lastId;
        received.append({id, appName, summary, body, actions, timeout});
        emit notified();
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // Reason 3 is the interface's code for a notification closed by this very call.
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);
    void notified();

private:
    uint m_lastId = 0;
};

class DBusNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void notificationReachesServerAndClickStartsTavlo();

private:
    QTemporaryDir m_home;
    // The bus connection refers to this object, so it has to live until cleanupTestCase closes the
    // connection.
    FakeNotificationServer m_server;
};

namespace {
const char ServerConnection[] = "fake-notification-server";
}

void DBusNotifierTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    tavlo::test::isolateTrayUserFiles(m_home.path());
    // A skip in initTestCase skips the test function as well.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("A notification area exists here; balloons go to the tray icon.");

    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(ServerConnection));
    QVERIFY2(bus.isConnected(), "no D-Bus session bus");
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_server,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    // Fails if the name is already owned on this bus. The object is registered first, so a caller
    // that sees the name also finds the object.
    QVERIFY2(bus.registerService(QStringLiteral("org.freedesktop.Notifications")),
             qPrintable(bus.lastError().message()));
}

void DBusNotifierTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QLatin1String(ServerConnection));
}

void DBusNotifierTest::notificationReachesServerAndClickStartsTavlo()
{
    // The program as it runs on a desktop without a notification area: no notifier injected.
    auto app = std::make_unique<tavlo::Tavlo>();
    app->setLocalPort(0);
    app->initObjects();
    tavlo::tray::TrayIconManager *tray = app->getTrayIconManager();
    tray->initTrayIcon();

    QTemporaryDir dir;
    const QString script = dir.path() + QStringLiteral("/tavlo");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Creates "started" next to the script itself, whatever working directory it is run in.
    file.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The value carries double quotes around the path, so the start has to cope with a quoted
    // setting.
    app->getSettingsManager()->setValue(QStringLiteral("app/tavlo_path"), QLatin1Char('"') + script + '"');

    // Other tray programs of the test session may notify this server too: look for ours.
    const QString summary =
        QStringLiteral("ورود به تاولو ") + QString::number(QCoreApplication::applicationPid());
    tray->showMessage(summary, QStringLiteral("متن"), QSystemTrayIcon::Warning);
    FakeNotificationServer::Received ours{};
    // The lambda is called again and again while the event loop runs, which is what lets the
    // Notify call reach m_server. The match is copied to ours, so later additions to the list do
    // not affect it.
    QTRY_VERIFY([&] {
        for (const auto &r : m_server.received) {
            if (r.summary == summary) {
                ours = r;
                return true;
            }
        }
        return false;
    }());
    QCOMPARE(ours.appName, QStringLiteral("Tavlo"));
    QCOMPARE(ours.body, QStringLiteral("متن"));
    QCOMPARE(ours.timeout, 10000);
    // "default" is the interface's key for a click on the notification itself; without it a server
    // has no such click to report.
    QVERIFY(ours.actions.contains(QStringLiteral("default")));

    // The server reports the click on our notification: the main program starts.
    emit m_server.ActionInvoked(ours.id, QStringLiteral("default"));
    // The script runs as a process of its own, so its file may appear some time after the signal.
    QTRY_VERIFY(QFile::exists(dir.path() + QStringLiteral("/started")));
}

QTEST_MAIN(DBusNotifierTest)
#include "tst_dbusnotifier.moc"
