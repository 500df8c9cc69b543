#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace tavlo::server {

// The running tray copy listens on a fixed loopback port; a starting copy that can connect to it
// knows that it is not alone and ends. Each client gets one welcome line and nothing else.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 38585;
    static constexpr int WelcomeWriteWaitMs = 3000;
    // The line every client receives, byte for byte.
    static const char WelcomeLine[];

    explicit TcpServer(QObject *parent = nullptr);

    // Tests bind an ephemeral port (0); must be set before initServer().
    void setPort(quint16 nPort) { m_port = nPort; }
    // The port actually listened on, 0 when not listening.
    quint16 serverPort() const;
    bool isListening() const;
    int clientCount() const { return m_clients.size(); }

    void initServer();
    void closeAllClients();
    void closeServer();

public slots:
    void onNewConnection();
    void onClientDisconnected();

private:
    QPointer<QTcpServer> m_server;
    QList<QTcpSocket *> m_clients;
    quint16 m_port = DefaultPort;
};

} // namespace tavlo::server
