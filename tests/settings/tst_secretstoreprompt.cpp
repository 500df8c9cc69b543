// Runs where the Secret Service has no unlocked keyring and nobody answers its prompt
// (lockedkeyring.sh): the window's event loop must go on while a request waits.
#include "session/session.h"
#include "session/tokenstore.h"
#include "settings/secretstore.h"
#include "settings/settingsmanager.h"
#include "support/testregistry.h"
#include "web/auth/apitoken.h"

#include <QtTest>

using tavlo::session::StoredToken;
using tavlo::session::TokenStore;
using tavlo::settings::SecretStore;
using tavlo::settings::SettingsManager;

namespace {

QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    g_previous(type, context, message);
}

// Counts timer ticks while a request is under way.
struct Responsiveness
{
    QTimer timer;
    int ticksWhilePending = 0;
    bool done = false;

    Responsiveness()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            if (!done)
                ++ticksWhilePending;
        });
        timer.start();
    }
};

} // namespace

class TestSecretStorePrompt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void unansweredPromptEndsInTheFallback();
    void lookupWhileLockedAnswersCleanly();
    void startUpSignInWaitsWithoutBlocking();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestSecretStorePrompt::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = tavlo::test::TestRegistry::isolateSettings(m_dir.path());
    // Long enough for the prompt to be open while the timer runs; the fallback follows.
    SecretStore::setPromptTimeout(3000);
    g_previous = qInstallMessageHandler(collect);
}

void TestSecretStorePrompt::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
}

void TestSecretStorePrompt::unansweredPromptEndsInTheFallback()
{
    const QString access = QStringLiteral("prompt-access-token");
    const QString refresh = QStringLiteral("prompt-refresh-token");
    SettingsManager settings;
    TokenStore store(&settings);
    const tavlo::web::auth::ApiToken token(QStringLiteral("Bearer"), access, refresh, 3600);

    Responsiveness loop;
    bool stored = false;
    store.saveAsync(token, 1000, QStringLiteral("sara"), false, [&](bool result) {
        stored = result;
        loop.done = true;
    });
    QVERIFY(!loop.done);
    QTRY_VERIFY_WITH_TIMEOUT(loop.done, 60000);
    QVERIFY(stored);
    QVERIFY(loop.ticksWhilePending > 0);

    // Kept for this run, never in clear in the file, announced once for both values.
    StoredToken read;
    bool loaded = false;
    store.loadAsync([&](const StoredToken &result) {
        read = result;
        loaded = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 60000);
    QCOMPARE(read.accessToken, access);
    QCOMPARE(read.refreshToken, refresh);
    QCOMPARE(read.account, QStringLiteral("sara"));
    QFile raw(m_file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    QVERIFY(!content.contains(access.toUtf8()));
    QVERIFY(!content.contains(refresh.toUtf8()));
    QCOMPARE(g_messages.filter("kept for this run only").size(), 1);
    for (const QString &message : qAsConst(g_messages)) {
        QVERIFY(!message.contains(access));
        QVERIFY(!message.contains(refresh));
    }
}

void TestSecretStorePrompt::lookupWhileLockedAnswersCleanly()
{
    // A pair another program left in the Secret Service: the file only names it.
    {
        QSettings file;
        file.setValue(TokenStore::AccessTokenKey, QStringLiteral("protected:secret-service"));
        file.setValue(TokenStore::RefreshTokenKey, QStringLiteral("protected:secret-service"));
    }
    SettingsManager settings;
    TokenStore store(&settings);
    Responsiveness loop;
    StoredToken read;
    store.loadAsync([&](const StoredToken &result) {
        read = result;
        loop.done = true;
    });
    QVERIFY(!loop.done);
    QTRY_VERIFY_WITH_TIMEOUT(loop.done, 60000);
    // Nothing readable: the user is asked to sign in, nothing invented.
    QVERIFY(!read.isPresent());
    QVERIFY(read.refreshToken.isEmpty());
}

void TestSecretStorePrompt::startUpSignInWaitsWithoutBlocking()
{
    {
        QSettings file;
        file.setValue(TokenStore::AccessTokenKey, QStringLiteral("protected:secret-service"));
        file.setValue(TokenStore::RefreshTokenKey, QStringLiteral("protected:secret-service"));
    }
    // Nothing listens there: the sign-in must end before any request is sent.
    qputenv("TAVLO_SERVICE_URL", "http://127.0.0.1:9/");
    tavlo::test::TestRegistry registry;
    Responsiveness loop;
    tavlo::session::Session::Outcome outcome = tavlo::session::Session::Outcome::Unavailable;
    registry.getSession()->signIn([&](const tavlo::session::Session::Result &result) {
        outcome = result.outcome;
        loop.done = true;
    });
    QVERIFY(!loop.done);
    QTRY_VERIFY_WITH_TIMEOUT(loop.done, 60000);
    QCOMPARE(outcome, tavlo::session::Session::Outcome::NoToken);
}

QTEST_GUILESS_MAIN(TestSecretStorePrompt)
#include "tst_secretstoreprompt.moc"
