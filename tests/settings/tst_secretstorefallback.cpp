// Runs without any Secret Service on the session bus, and without any session bus at all (see
// CMakeLists.txt).
#include "settings/settingsmanager.h"
#include "support/testregistry.h"

#include <QtTest>

using tavlo::settings::SettingsManager;

namespace {

QStringList g_messages;
// Set by the test when it installs collect(), which calls it without a check.
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    g_previous(type, context, message);
}

// Buses launched on demand (GLib's autolaunch through dbus-launch) by this user.
QSet<QString> autolaunchedBuses()
{
    QSet<QString> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Not each entry of /proc is a process, and a process may end between the listing and this
        // call; both are skipped.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray command = cmdline.readAll();
        // The arguments in cmdline are separated by NUL bytes, so the two words are searched for
        // one by one.
        if (command.contains("dbus-launch") && command.contains("--autolaunch"))
            found.insert(pid);
    }
    return found;
}

} // namespace

class TestSecretStoreFallback : public QObject
{
    Q_OBJECT
private slots:
    void keepsTokensForThisRunOnly();
};

void TestSecretStoreFallback::keepsTokensForThisRunOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = tavlo::test::TestRegistry::isolateSettings(dir.path());
    g_previous = qInstallMessageHandler(collect);
    // Taken before the first SettingsManager exists, so that buses already running drop out of the
    // comparison at the end.
    const QSet<QString> launchedBefore = autolaunchedBuses();

    const QString access = QStringLiteral("fallback-access-token");
    const QString refresh = QStringLiteral("fallback-refresh-token");
    {
        // The inner scope destroys this manager before the next is created, so the values read
        // afterwards must have been kept outside the object.
        SettingsManager settings;
        settings.setValue("auth/token/access_token", access);
        settings.setValue("auth/token/refresh_token", refresh);
        QCOMPARE(settings.getStringValue("auth/token/access_token"), access);
        QCOMPARE(settings.getStringValue("auth/token/refresh_token"), refresh);
    }
    // Still there for this run, never on disk; the asynchronous read finds the same.
    QCOMPARE(SettingsManager().getStringValue("auth/token/access_token"), access);
    {
        SettingsManager settings;
        tavlo::settings::SecretStore::Values read;
        settings.readSecrets({"auth/token/access_token", "auth/token/refresh_token"},
                             [&read](const tavlo::settings::SecretStore::Values &values) { read = values; });
        // The event loop runs here until the callback has filled the values. Both keys arrive in
        // one answer, so the second needs no waiting.
        QTRY_COMPARE(read.value("auth/token/access_token"), access);
        QCOMPARE(read.value("auth/token/refresh_token"), refresh);
    }
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    // Shows that the file was really written; without it the two checks below would also pass on
    // an empty file.
    QVERIFY(content.contains("access_token"));
    QVERIFY(!content.contains(access.toUtf8()));
    QVERIFY(!content.contains(refresh.toUtf8()));

    // From here on g_messages no longer grows, so the loop below can walk it undisturbed.
    qInstallMessageHandler(g_previous);
    QCOMPARE(autolaunchedBuses() - launchedBefore, QSet<QString>());
    // Two tokens were written and three managers used, yet the notice may appear just once.
    QCOMPARE(g_messages.filter("kept for this run only").size(), 1);
    for (const QString &message : qAsConst(g_messages)) {
        QVERIFY(!message.contains(access));
        QVERIFY(!message.contains(refresh));
    }
}

QTEST_GUILESS_MAIN(TestSecretStoreFallback)
#include "tst_secretstorefallback.moc"
