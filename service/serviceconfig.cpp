#include "serviceconfig.h"

#include <QCommandLineParser>

namespace tavlo::service {

namespace {

bool numberInRange(const QString &text, qint64 min, qint64 max, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= min && *value <= max;
}

} // namespace

void ServiceConfig::addOptions(QCommandLineParser *parser)
{
    const ServiceConfig defaults;
    parser->addOptions({
        {QStringLiteral("database"), QStringLiteral("SQLite database file."), QStringLiteral("path")},
        {QStringLiteral("listen"),
         QStringLiteral("Address to listen on (default 127.0.0.1; others need TLS)."),
         QStringLiteral("address"), defaults.listenAddress},
        {QStringLiteral("port"), QStringLiteral("Port (default 38600; 0 picks a free one)."),
         QStringLiteral("n"), QString::number(defaults.port)},
        {QStringLiteral("tls-cert"), QStringLiteral("PEM certificate for HTTPS."), QStringLiteral("path")},
        {QStringLiteral("tls-key"), QStringLiteral("PEM private key for HTTPS."), QStringLiteral("path")},
        {QStringLiteral("latest-version"), QStringLiteral("Newest client version number (default 400)."),
         QStringLiteral("n"), QString::number(defaults.latestVersion)},
        {QStringLiteral("access-token-lifetime"),
         QStringLiteral("Access token lifetime in seconds (default 3600)."), QStringLiteral("seconds"),
         QString::number(defaults.accessTokenLifetime)},
        {QStringLiteral("time-zone"),
         QStringLiteral("IANA zone of reminder dates and times (default: the host's)."),
         QStringLiteral("zone")},
        {QStringLiteral("occasions"), QStringLiteral("Occasions data file (default: the built-in one)."),
         QStringLiteral("path")},
        {QStringLiteral("max-login-failures"),
         QStringLiteral(
             "Failed sign-ins per account or address before a lock-out (default 10 in 15 minutes)."),
         QStringLiteral("n"), QString::number(defaults.maxLoginFailures)},
        {QStringLiteral("login-lockout"),
         QStringLiteral("Lock-out after too many failures, in seconds (default 300)."),
         QStringLiteral("seconds"), QString::number(defaults.loginLockout)},
        {QStringLiteral("threads"), QStringLiteral("Worker threads (default 64)."), QStringLiteral("n"),
         QString::number(defaults.threads)},
        {QStringLiteral("test-clock-file"),
         QStringLiteral("Tests only: file holding seconds to add to the clock."), QStringLiteral("path")},
    });
}

bool ServiceConfig::read(const QCommandLineParser &parser, QString *error)
{
    const auto value = [&parser](const char *name) {
        return parser.value(QLatin1String(name));
    };
    qint64 number = 0;
    listenAddress = value("listen");
    if (!numberInRange(value("port"), 0, 65535, &number)) {
        *error = QStringLiteral("--port must be 0 to 65535");
        return false;
    }
    port = quint16(number);
    tlsCertificate = value("tls-cert");
    tlsKey = value("tls-key");
    if (!numberInRange(value("latest-version"), 0, 999999999, &number)) {
        *error = QStringLiteral("--latest-version must be a whole number");
        return false;
    }
    latestVersion = int(number);
    if (!numberInRange(value("access-token-lifetime"), 1, 365LL * 24 * 3600, &accessTokenLifetime)) {
        *error = QStringLiteral("--access-token-lifetime must be 1 second to a year");
        return false;
    }
    timeZone = value("time-zone");
    clockOffsetFile = value("test-clock-file");
    occasionsFile = value("occasions");
    if (!numberInRange(value("max-login-failures"), 1, 1000000, &number)) {
        *error = QStringLiteral("--max-login-failures must be at least 1");
        return false;
    }
    maxLoginFailures = int(number);
    if (!numberInRange(value("login-lockout"), 1, 24 * 3600, &loginLockout)) {
        *error = QStringLiteral("--login-lockout must be 1 second to a day");
        return false;
    }
    if (!numberInRange(value("threads"), 2, 1024, &number)) {
        *error = QStringLiteral("--threads must be 2 to 1024");
        return false;
    }
    threads = int(number);
    return true;
}

} // namespace tavlo::service
