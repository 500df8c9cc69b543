#include "traychannel.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace tavlo::web {

const char TrayChannel::RemindersChangedEvent[] = "reminders_changed";

QString TrayChannel::localName(quint16 nPort)
{
#ifdef Q_OS_WIN
    // A named pipe; the tray's server limits it to this user.
    return QStringLiteral("tavlo-systray-%1-%2").arg(qEnvironmentVariable("USERNAME")).arg(nPort);
#else
    // Qt checks that the folder belongs to this user alone, and makes a private one when the
    // session sets none.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("tavlo-systray-%1").arg(nPort));
#endif
}

QByteArray TrayChannel::remindersChangedLine()
{
    return QByteArray("{\"event\":\"") + RemindersChangedEvent + "\"}\n";
}

void TrayChannel::sendRemindersChanged(const QString &strName)
{
    auto *socket = new QLocalSocket();
    // The tray greets every client first. Sending only after its greeting came means the tray's
    // write never meets a socket already closed, which would take the unread line with it.
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (!socket->canReadLine())
            return;
        socket->readAll();
        socket->disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        socket->write(remindersChangedLine());
        socket->disconnectFromServer();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError) {
        socket->abort();
        socket->deleteLater();
    });
    // A tray that accepts and never reads does not keep the socket forever.
    QTimer::singleShot(5000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->connectToServer(strName);
}

} // namespace tavlo::web
