#include "server/tcpserver.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tavlo::server {

namespace {
// Kept at acceptance because a closed socket no longer reports its peer.
constexpr char PeerPortProperty[] = "tavloPeerPort";
} // namespace

const char TcpServer::WelcomeLine[] =
    "{\"type\": \"welcomMessage\", \"message\": \"Welcome my new client! Tavlo "
    "systray app is currently running.\"}\r\n";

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

void TcpServer::initServer()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &TcpServer::onNewConnection);
    if (m_server->listen(QHostAddress(QHostAddress::LocalHost), m_port))
        qInfo() << Q_FUNC_INFO << ": Started Tavlo tray icon local TCP server.";
    else
        qWarning() << Q_FUNC_INFO
                   << ": Failed to start Tavlo tray icon local TCP server. App may malfunction.";
}

void TcpServer::onNewConnection()
{
    if (!m_server)
        return;
    // Several connections may be pending when the event loop was busy; greet each of them.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!m_clients.contains(socket))
            m_clients.append(socket);
        socket->setProperty(PeerPortProperty, socket->peerPort());
        connect(socket, &QTcpSocket::disconnected, this, &TcpServer::onClientDisconnected);
        socket->write(WelcomeLine, sizeof(WelcomeLine) - 1);
        socket->flush();
        socket->waitForBytesWritten(WelcomeWriteWaitMs);
        qInfo() << Q_FUNC_INFO << ": Added a client socket:" << socket->peerPort();
    }
}

void TcpServer::onClientDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    qInfo() << Q_FUNC_INFO
            << ": Removing a client socket:" << socket->property(PeerPortProperty).value<quint16>();
    m_clients.removeAll(socket);
    socket->deleteLater();
}

void TcpServer::closeAllClients()
{
    // Closing a socket runs onClientDisconnected(), which edits the list: walk a copy.
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *socket : clients) {
        socket->close();
        socket->deleteLater();
    }
    m_clients.clear();
}

void TcpServer::closeServer()
{
    if (m_server)
        m_server->close();
}

} // namespace tavlo::server
