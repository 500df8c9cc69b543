#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QTcpSocket;

namespace tavlo::client {

// The single-instance probe: one blocking connection attempt to the running copy's port.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 38585;
    static constexpr int ConnectWaitMs = 5000;

    explicit TcpClient(QObject *parent = nullptr);

    void setPort(quint16 nPort) { m_port = nPort; }

    // Exactly one of the two callbacks runs, once, before this returns.
    void connectToServer(const std::function<void()> &onSuccess, const std::function<void()> &onFailure);
    void disconnectFromServer();

public slots:
    void onConnected();
    void onDisconnected();
    void onReadyRead();

private:
    QPointer<QTcpSocket> m_socket;
    quint16 m_port = DefaultPort;
};

} // namespace tavlo::client
