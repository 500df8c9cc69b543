#include "client/tcpclient.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

namespace tavlo::client {

TcpClient::TcpClient(QObject *parent)
    : QObject(parent)
{
}

void TcpClient::connectToServer(const std::function<void()> &onSuccess,
                                const std::function<void()> &onFailure)
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &TcpClient::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpClient::onReadyRead);

    qInfo() << Q_FUNC_INFO << ": Attempting to connect to local TCP server.";
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port, QIODevice::ReadWrite);
    if (m_socket->waitForConnected(ConnectWaitMs)) {
        qInfo() << Q_FUNC_INFO << ": Connected to local TCP socket successfully.";
        if (onSuccess)
            onSuccess();
    } else {
        qInfo() << Q_FUNC_INFO << ": Failed to connect to local TCP socket:" << m_socket->errorString();
        if (onFailure)
            onFailure();
    }
}

void TcpClient::disconnectFromServer()
{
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

void TcpClient::onReadyRead()
{
    qInfo() << Q_FUNC_INFO << ": TCP client ready read.";
}

} // namespace tavlo::client
