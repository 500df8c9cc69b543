/*
 * Looks for a running tray copy on two channels and reports the result through a callback. The
 * local channel is asked first and the TCP port only when that gives no match; both take their
 * answer through the same welcome-line check. On Unix the TCP path also compares the user owning
 * the port with the current one. A socket that passes is left open, owned by this object, until
 * disconnectFromServer() or destruction.
 */
#include "client/tcpclient.h"

#include "server/tcpserver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tavlo::client {

using server::TcpServer;

TcpClient::TcpClient(QObject *parent)
    : QObject(parent)
{
}

void TcpClient::connectToServer(const std::function<void()> &onSuccess,
                                const std::function<void()> &onFailure)
{
    // The || stops at the first success, so after a local answer the TCP port is not tried and
    // m_socket stays null.
    const bool running = localChannelAnswers() || tcpPeerIsOurTray();
    const std::function<void()> &callback = running ? onSuccess : onFailure;
    if (callback)
        callback();
}

bool TcpClient::receivesWelcomeLine(QIODevice *socket, const std::function<bool(int)> &waitForReadyRead)
{
    const qint64 size = TcpServer::welcomeLineSize();
    QByteArray received;
    // One deadline covers the whole line, so a peer that sends it in small pieces cannot stretch
    // the wait.
    QDeadlineTimer deadline(WelcomeWaitMs);
    while (received.size() < size) {
        received += socket->read(size - received.size());
        if (received.size() >= size || deadline.hasExpired())
            break;
        // Bytes already buffered are read without waiting, because waitForReadyRead() waits for
        // new data. The minimum of 1 ms covers a deadline that passes after the check above.
        if (!socket->bytesAvailable() && !waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    // A line cut short by the deadline or a closed connection differs in length and fails here
    // too.
    return received == QByteArray(TcpServer::WelcomeLine, int(size));
}

bool TcpClient::localChannelAnswers()
{
    const QString name = m_localName.isEmpty() ? TcpServer::localChannelName(m_port) : m_localName;
    m_localSocket = new QLocalSocket(this);
    qInfo() << Q_FUNC_INFO << ": Looking for a running copy on the user's local channel:" << name;
    m_localSocket->connectToServer(name, QIODevice::ReadWrite);
    if (!m_localSocket->waitForConnected(WelcomeWaitMs)) {
        qInfo() << Q_FUNC_INFO << ": No copy on the user's local channel:" << m_localSocket->errorString();
        return false;
    }
    QLocalSocket *socket = m_localSocket;
    if (!receivesWelcomeLine(socket, [socket](int ms) { return socket->waitForReadyRead(ms); })) {
        qWarning() << Q_FUNC_INFO
                   << ": The user's local channel answered without the welcome line; not a Tavlo tray.";
        m_localSocket->abort();
        return false;
    }
    qInfo() << Q_FUNC_INFO << ": A copy answered on the user's local channel.";
    return true;
}

bool TcpClient::tcpPeerIsOurTray()
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &TcpClient::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpClient::onReadyRead);

    qInfo() << Q_FUNC_INFO << ": Attempting to connect to local TCP server.";
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port, QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(ConnectWaitMs)) {
        qInfo() << Q_FUNC_INFO << ": Failed to connect to local TCP socket:" << m_socket->errorString();
        return false;
    }
    QTcpSocket *socket = m_socket;
    if (!receivesWelcomeLine(socket, [socket](int ms) { return socket->waitForReadyRead(ms); })) {
        qWarning() << Q_FUNC_INFO << ": The local TCP port" << m_port
                   << "is held by a program that did not greet as a Tavlo tray within" << WelcomeWaitMs
                   << "ms. Starting without the port.";
        m_socket->abort();
        return false;
    }
#ifdef Q_OS_UNIX
    // The welcome line is the same for every user, so it cannot tell whose tray answered. With
    // owner 1000 and a current uid of 1001 the peer is rejected; an unknown owner, -1, is accepted
    // on the greeting alone.
    const qint64 owner = listenerOwner(m_port);
    if (owner >= 0 && owner != qint64(::getuid())) {
        qInfo() << Q_FUNC_INFO << ": The local TCP port" << m_port
                << qPrintable(QStringLiteral("is held by the Tavlo tray of another user (uid %1). Starting "
                                             "without the port.")
                                  .arg(owner));
        m_socket->abort();
        return false;
    }
#endif
    qInfo() << Q_FUNC_INFO << ": Connected to local TCP socket successfully.";
    return true;
}

qint64 TcpClient::listenerOwner(quint16 nPort)
{
    // Linux lists each IPv4 socket with its owner: "sl local rem st tx:rx tr:when retrnsmt uid ...",
    // addresses as HEXADDR:HEXPORT, state 0A for a listening socket.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // The uid is the eighth column, index 7, so shorter rows are skipped.
        if (fields.size() < 8 || fields[3] != "0A")
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        bool ok = false;
        // The port is hexadecimal: 38585 appears as 96B9. A failed conversion yields 0, so ok has
        // to be checked as well.
        if (local.size() == 2 && local[1].toUInt(&ok, 16) == nPort && ok) {
            const qint64 uid = fields[7].toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

void TcpClient::disconnectFromServer()
{
    if (m_localSocket)
        m_localSocket->abort();
    if (m_socket)
        m_socket->close();
}

void TcpClient::onConnected()
{
    qInfo() << Q_FUNC_INFO << ": TCP client connected.";
}

void TcpClient::onDisconnected()
{
    qInfo() << Q_FUNC_INFO << ": TCP client disconnected.";
}

// Only logs; receivesWelcomeLine() takes the bytes from the same socket.
void TcpClient::onReadyRead()
{
    qInfo() << Q_FUNC_INFO << ": TCP client ready read.";
}

} // namespace tavlo::client
