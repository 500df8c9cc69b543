#pragma once

#include <QString>

namespace tavlo::service {

struct ServiceConfig
{
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 38600;
    QString databasePath;
    QString tlsCertificate;
    QString tlsKey;
    int latestVersion = 400;
    qint64 accessTokenLifetime = 3600;
    qint64 refreshTokenLifetime = 30 * 24 * 3600;
    // IANA identifier; empty means the host's zone.
    QString timeZone;
    QString clockOffsetFile;
    // Empty means the data compiled into the program.
    QString occasionsFile;
    // Empty means the Iranian lunar table compiled into the program.
    QString lunarMonthsFile;
    int maxLoginFailures = 10;
    qint64 loginFailureWindow = 15 * 60;
    qint64 loginLockout = 5 * 60;
    int threads = 64;
};

} // namespace tavlo::service
