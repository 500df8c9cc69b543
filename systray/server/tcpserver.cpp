#include "server/tcpserver.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tavlo::server {

namespace {
// Kept at acceptance because a closed socket no longer reports its peer.
constexpr char PeerPortProperty[] = "tavloPeerPort";
constexpr char ReceivedProperty[] = "tavloReceived";
constexpr char PartialLineProperty[] = "tavloPartialLine";

// The peer port of a TCP client, 0 for a local one.
quint16 peerPortOf(const QIODevice *socket)
{
    return socket->property(PeerPortProperty).value<quint16>();
}

bool isLocal(const QIODevice *socket)
{
    return qobject_cast<const QLocalSocket *>(socket) != nullptr;
}
} // namespace

const char TcpServer::WelcomeLine[] =
    "{\"type\": \"welcomMessage\", \"message\": \"Welcome my new client! Tavlo "
    "systray app is currently running.\"}\r\n";

qint64 TcpServer::welcomeLineSize()
{
    return qint64(sizeof(WelcomeLine) - 1);
}

TcpServer::TcpServer(QObject *parent)
    : QObject(parent)
{
}

quint16 TcpServer::serverPort() const
{
    return isListening() ? m_server->serverPort() : 0;
}

bool TcpServer::isListening() const
{
    return m_server && m_server->isListening();
}

bool TcpServer::isLocalListening() const
{
    return m_localServer && m_localServer->isListening();
}

QString TcpServer::localChannelName(quint16 nPort)
{
    // UserAccessOption limits the channel to this user.
    return web::TrayChannel::localName(nPort);
}

QString TcpServer::localName() const
{
    if (!m_localName.isEmpty())
        return m_localName;
    return localChannelName(m_port ? m_port : serverPort());
}

void TcpServer::initServer()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &TcpServer::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &TcpServer::onAcceptError);
    if (m_server->listen(QHostAddress(QHostAddress::LocalHost), m_port))
        qInfo() << Q_FUNC_INFO << ": Started Tavlo tray icon local TCP server.";
    else
        qWarning() << Q_FUNC_INFO
                   << ": Failed to start Tavlo tray icon local TCP server. App may malfunction.";
    initLocalServer();
}

void TcpServer::initLocalServer()
{
    m_localServer = new QLocalServer(this);
    m_localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_localServer, &QLocalServer::newConnection, this, &TcpServer::onNewLocalConnection);
    const QString name = localName();
    bool listening = m_localServer->listen(name);
    if (!listening && m_localServer->serverError() == QAbstractSocket::AddressInUseError) {
        // Left by a copy that did not end cleanly: the probe before this start found no copy
        // answering on it, and the folder is this user's own.
        QLocalServer::removeServer(name);
        listening = m_localServer->listen(name);
    }
    if (listening)
        qInfo() << Q_FUNC_INFO
                << ": Listening on the user's local channel:" << m_localServer->fullServerName();
    else
        qWarning() << Q_FUNC_INFO << ": Failed to listen on the user's local channel" << name << ":"
                   << m_localServer->errorString() << "A second copy may start.";
}

void TcpServer::onAcceptError()
{
    // Qt stops accepting after such an error (typically: no file descriptor left). Resting a
    // moment, then accepting again, neither spins on the pending connection nor stays deaf.
    if (!m_server)
        return;
    qWarning() << Q_FUNC_INFO << ": Could not accept a client:" << m_server->errorString()
               << "Accepting again in" << AcceptPauseMs << "ms.";
    m_server->pauseAccepting();
    if (!m_acceptPause) {
        m_acceptPause = new QTimer(this);
        m_acceptPause->setSingleShot(true);
        connect(m_acceptPause, &QTimer::timeout, this, [this] {
            if (m_server)
                m_server->resumeAccepting();
        });
    }
    m_acceptPause->start(AcceptPauseMs);
}

bool TcpServer::admit(QIODevice *socket)
{
    if (m_clients.size() >= MaxClients) {
        qWarning() << Q_FUNC_INFO << ": Refusing a client:" << peerPortOf(socket) << "already" << MaxClients
                   << "connected.";
        socket->close();
        socket->deleteLater();
        return false;
    }
    if (!m_clients.contains(socket))
        m_clients.append(socket);
    socket->setProperty(ReceivedProperty, qint64(0));
    connect(socket, &QIODevice::readyRead, this, [this, socket] { onClientReadyRead(socket); });
    return true;
}

void TcpServer::greet(QIODevice *socket)
{
    // A client may have said its line and left before it was accepted (the window does so): hear
    // it first, since writing the welcome to a closed end drops what was not read yet.
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        tcp->waitForReadyRead(0);
    else if (auto *local = qobject_cast<QLocalSocket *>(socket))
        local->waitForReadyRead(0);
    if (!m_clients.contains(socket))
        return;
    socket->write(WelcomeLine, welcomeLineSize());
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket)) {
        if (tcp->flush() && tcp->state() == QAbstractSocket::ConnectedState)
            tcp->waitForBytesWritten(WelcomeWriteWaitMs);
    } else if (auto *local = qobject_cast<QLocalSocket *>(socket)) {
        if (local->flush() && local->state() == QLocalSocket::ConnectedState)
            local->waitForBytesWritten(WelcomeWriteWaitMs);
    }
}

void TcpServer::onNewConnection()
{
    if (!m_server)
        return;
    // Several connections may be pending when the event loop was busy; greet each of them.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setProperty(PeerPortProperty, socket->peerPort());
        // Never more than the cap in memory, whatever the client sends.
        socket->setReadBufferSize(MaxClientBytes + 1);
        if (!admit(socket))
            continue;
        connect(socket, &QTcpSocket::disconnected, this, &TcpServer::onClientDisconnected);
        greet(socket);
        qInfo() << Q_FUNC_INFO << ": Added a client socket:" << socket->peerPort();
    }
}

void TcpServer::onNewLocalConnection()
{
    if (!m_localServer)
        return;
    while (QLocalSocket *socket = m_localServer->nextPendingConnection()) {
        socket->setReadBufferSize(MaxClientBytes + 1);
        if (!admit(socket))
            continue;
        connect(socket, &QLocalSocket::disconnected, this, &TcpServer::onClientDisconnected);
        greet(socket);
        qInfo() << Q_FUNC_INFO << ": Added a local channel client.";
    }
}

void TcpServer::onClientReadyRead(QIODevice *socket)
{
    // Nothing to read also after the peer left (reading then only warns).
    if (!m_clients.contains(socket) || socket->bytesAvailable() <= 0)
        return;
    const QByteArray data = socket->readAll();
    const qint64 received = socket->property(ReceivedProperty).toLongLong() + data.size();
    socket->setProperty(ReceivedProperty, received);
    if (received > MaxClientBytes) {
        dropClient(socket, "sent more than the channel takes");
        return;
    }
    QByteArray pending = socket->property(PartialLineProperty).toByteArray() + data;
    int end = 0;
    while ((end = pending.indexOf('\n')) >= 0) {
        handleLine(pending.left(end));
        pending.remove(0, end + 1);
    }
    socket->setProperty(PartialLineProperty, pending);
}

void TcpServer::handleLine(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return;
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    if (message.value(QLatin1String("event")).toString() ==
        QLatin1String(web::TrayChannel::RemindersChangedEvent)) {
        qInfo() << Q_FUNC_INFO << ": A client said that the reminders changed.";
        emit remindersChanged();
        return;
    }
    if (message.value(QLatin1String("event")).toString() ==
        QLatin1String(web::TrayChannel::SettingsChangedEvent)) {
        qInfo() << Q_FUNC_INFO << ": A client said that the settings were saved.";
        emit settingsChanged();
        return;
    }
    qInfo() << Q_FUNC_INFO << ": Ignored a line of" << text.size() << "bytes from a client.";
}

void TcpServer::dropClient(QIODevice *socket, const char *reason)
{
    if (isLocal(socket))
        qWarning() << Q_FUNC_INFO << ": Dropping a local channel client:" << reason;
    else
        qWarning() << Q_FUNC_INFO << ": Dropping a client socket:" << peerPortOf(socket) << reason;
    forget(socket);
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        tcp->abort();
    else if (auto *local = qobject_cast<QLocalSocket *>(socket))
        local->abort();
}

void TcpServer::forget(QIODevice *socket)
{
    socket->disconnect(this);
    m_clients.removeAll(socket);
    socket->deleteLater();
}

void TcpServer::onClientDisconnected()
{
    auto *socket = qobject_cast<QIODevice *>(sender());
    if (!socket || !m_clients.contains(socket))
        return;
    // A last line without its line end, sent just before the client left.
    onClientReadyRead(socket);
    if (!m_clients.contains(socket))
        return;
    handleLine(socket->property(PartialLineProperty).toByteArray());
    if (isLocal(socket))
        qInfo() << Q_FUNC_INFO << ": Removing a local channel client.";
    else
        qInfo() << Q_FUNC_INFO << ": Removing a client socket:" << peerPortOf(socket);
    forget(socket);
}

void TcpServer::closeAllClients()
{
    // Closing a socket runs onClientDisconnected(), which edits the list: walk a copy.
    const QList<QIODevice *> clients = m_clients;
    for (QIODevice *socket : clients) {
        socket->close();
        socket->deleteLater();
    }
    m_clients.clear();
}

void TcpServer::closeServer()
{
    if (m_server)
        m_server->close();
    if (m_localServer)
        m_localServer->close();
}

} // namespace tavlo::server
