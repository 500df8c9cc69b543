#include "calendarevents.h"
#include "crypto.h"
#include "httpservice.h"
#include "serviceconfig.h"
#include "sqlitestorage.h"
#include "usercommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimeZone>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace tavlo::service;

namespace {

int fail(const QString &message, int status = 1)
{
    QTextStream(stderr) << "tavlo-service: " << message << '\n';
    return status;
}

// One write(2) per line: stderr's stdio lock would otherwise serialise all request threads.
void writeLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit();
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    Q_UNUSED(written)
}

bool positiveNumber(const QString &text, qint64 min, qint64 max, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= min && *value <= max;
}

} // namespace

int main(int argc, char *argv[])
{
    // SIGINT and SIGTERM are taken by a thread of their own; every later thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    qInstallMessageHandler(writeLogLine);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Oakline"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(TAVLO_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("tavlo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Tavlo web service.\n\n"
                       "  tavlo-service serve [options]\n"
                       "  tavlo-service user add|passwd|remove NAME [--database PATH]\n"
                       "  tavlo-service user list [--database PATH]\n"
                       "  tavlo-service init [--database PATH]"));
    parser.addHelpOption();
    const ServiceConfig defaults;
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite database file."),
                                      QStringLiteral("path"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default 127.0.0.1; others need TLS)."),
        QStringLiteral("address"), defaults.listenAddress);
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port (default 38600; 0 picks a free one)."),
                                  QStringLiteral("n"), QString::number(defaults.port));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate for HTTPS."),
                                     QStringLiteral("path"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("PEM private key for HTTPS."),
                                    QStringLiteral("path"));
    const QCommandLineOption latest(QStringLiteral("latest-version"),
                                    QStringLiteral("Newest client version number (default 400)."),
                                    QStringLiteral("n"), QString::number(defaults.latestVersion));
    const QCommandLineOption accessLifetime(
        QStringLiteral("access-token-lifetime"),
        QStringLiteral("Access token lifetime in seconds (default 3600)."), QStringLiteral("seconds"),
        QString::number(defaults.accessTokenLifetime));
    const QCommandLineOption timeZone(
        QStringLiteral("time-zone"),
        QStringLiteral("IANA zone of reminder dates and times (default: the host's)."),
        QStringLiteral("zone"));
    const QCommandLineOption occasions(QStringLiteral("occasions"),
                                       QStringLiteral("Occasions data file (default: the built-in one)."),
                                       QStringLiteral("path"));
    const QCommandLineOption maxFailures(
        QStringLiteral("max-login-failures"),
        QStringLiteral("Failed sign-ins per account or address before a lock-out "
                       "(default 10 in 15 minutes)."),
        QStringLiteral("n"), QString::number(defaults.maxLoginFailures));
    const QCommandLineOption lockout(
        QStringLiteral("login-lockout"),
        QStringLiteral("Lock-out after too many failures, in seconds (default 300)."),
        QStringLiteral("seconds"), QString::number(defaults.loginLockout));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Worker threads (default 64)."), QStringLiteral("n"),
                                     QString::number(defaults.threads));
    const QCommandLineOption clockFile(
        QStringLiteral("test-clock-file"),
        QStringLiteral("Tests only: file holding seconds to add to the clock."), QStringLiteral("path"));
    parser.addOptions({database, listen, port, tlsCert, tlsKey, latest, accessLifetime, timeZone, occasions,
                       maxFailures, lockout, threads, clockFile});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve or user"));
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(QStringLiteral("give a command: serve, user or init (see --help)"), 2);

    const QString command = positional.first();
    if (command != QLatin1String("serve") && command != QLatin1String("user") &&
        command != QLatin1String("init"))
        return fail(QStringLiteral("unknown command %1 (see --help)").arg(positional.join(QLatin1Char(' '))),
                    2);

    if (!Crypto::init())
        return fail(QStringLiteral("libsodium could not be initialised"));

    QString databasePath = parser.value(database);
    if (databasePath.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return fail(QStringLiteral("no data folder; give --database"));
        databasePath = QDir(folder).filePath(QStringLiteral("tavlo.db"));
    }
    // Only these make a new database; serve and the other commands need an existing one.
    const bool creates = command == QLatin1String("init") ||
                         (command == QLatin1String("user") && positional.value(1) == QLatin1String("add"));
    SqliteStorage storage(databasePath, creates ? SqliteStorage::OpenMode::CreateIfMissing
                                                : SqliteStorage::OpenMode::Existing);
    QString error;
    if (!storage.open(&error))
        return fail(QStringLiteral("cannot open the database %1: %2").arg(databasePath, error));

    if (command == QLatin1String("init"))
        return positional.size() == 1 ? 0 : fail(QStringLiteral("init takes no arguments"), 2);
    if (command == QLatin1String("user")) {
        if (positional.size() < 2)
            return fail(QStringLiteral("user needs an action: add, passwd, remove or list"), 2);
        return UserCommand(&storage).run(positional.at(1), positional.mid(2));
    }
    if (command != QLatin1String("serve") || positional.size() != 1)
        return fail(QStringLiteral("unknown command %1 (see --help)").arg(positional.join(QLatin1Char(' '))),
                    2);

    ServiceConfig config;
    qint64 value = 0;
    config.databasePath = databasePath;
    config.listenAddress = parser.value(listen);
    if (!positiveNumber(parser.value(port), 0, 65535, &value))
        return fail(QStringLiteral("--port must be 0 to 65535"), 2);
    config.port = quint16(value);
    config.tlsCertificate = parser.value(tlsCert);
    config.tlsKey = parser.value(tlsKey);
    if (!positiveNumber(parser.value(latest), 0, 999999999, &value))
        return fail(QStringLiteral("--latest-version must be a whole number"), 2);
    config.latestVersion = int(value);
    if (!positiveNumber(parser.value(accessLifetime), 1, 365LL * 24 * 3600, &config.accessTokenLifetime))
        return fail(QStringLiteral("--access-token-lifetime must be 1 second to a year"), 2);
    config.timeZone = parser.value(timeZone);
    config.clockOffsetFile = parser.value(clockFile);
    if (!positiveNumber(parser.value(maxFailures), 1, 1000000, &value))
        return fail(QStringLiteral("--max-login-failures must be at least 1"), 2);
    config.maxLoginFailures = int(value);
    if (!positiveNumber(parser.value(lockout), 1, 24 * 3600, &config.loginLockout))
        return fail(QStringLiteral("--login-lockout must be 1 second to a day"), 2);
    if (!positiveNumber(parser.value(threads), 2, 1024, &value))
        return fail(QStringLiteral("--threads must be 2 to 1024"), 2);
    config.threads = int(value);

    CalendarEvents calendar;
    const QString occasionsPath = parser.isSet(occasions)
                                      ? parser.value(occasions)
                                      : QStringLiteral(":/tavlo-service/occasions-iran.json");
    if (!calendar.load(occasionsPath, &error))
        return fail(QStringLiteral("cannot read the occasions %1: %2").arg(occasionsPath, error));

    const QTimeZone zone =
        config.timeZone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(config.timeZone.toUtf8());
    if (zone.isValid() && !storage.setTimeZone(zone, &error))
        return fail(QStringLiteral("cannot prepare the database %1: %2").arg(databasePath, error));

    HttpService service(config, &storage, &calendar);
    if (!service.bind(&error))
        return fail(error);

    std::thread signalWatcher([&service, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.stop();
    });

    qInfo().noquote() << Q_FUNC_INFO << ": Database:" << QDir::toNativeSeparators(databasePath);
    QTextStream(stdout) << "Listening on " << service.baseUrl() << Qt::endl;
    std::fflush(stdout);
    const bool served = service.serve();
    // Wakes the watcher when serving ended on its own.
    pthread_kill(signalWatcher.native_handle(), SIGTERM);
    signalWatcher.join();
    qInfo() << Q_FUNC_INFO << ": Stopped";
    return served ? 0 : 1;
}
