#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

namespace tavlo::test {

// A scripted HTTP/1.1 server on 127.0.0.1 for the replies the real service never sends.
//
// Script answers per request target with addResponse(): the path as sent, with its query
// ("/tasks.json?page=1"), optionally for one method only. Several answers for one target are
// used in order, the last one for every later request. Unscripted targets get 404 "{}".
// Every connection is closed after its answer. Received requests are recorded in order.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // When not empty: sent with chunked transfer encoding, one chunk per pause (timer driven).
        QList<QByteArray> chunks;
        int chunkPauseMs = 30;
        // Accept and read the request, then never answer.
        bool neverAnswer = false;
        // When above 0: a body of this many bytes of filler, made as the client reads it so that
        // the server never holds it; with a Content-Length, or chunked when streamChunked.
        qint64 streamBytes = 0;
        bool streamChunked = false;

        static Response json(int status, const QByteArray &body);
        static Response html(int status, const QByteArray &body);
        static Response redirect(int status, const QByteArray &location);
        static Response hang();
        static Response stream(int status, qint64 bytes, bool chunked);
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on an ephemeral loopback port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    // target without the leading "/" is accepted too.
    void addResponse(const QByteArray &target, const Response &response, const QByteArray &method = {});
    QList<Request> requests() const { return m_requests; }
    // The requests received for a target (query included), in order.
    QList<Request> requestsFor(const QByteArray &target) const;

    // A loopback port on which nothing listens (for refused connections).
    static quint16 closedPort();

signals:
    void requestReceived(const tavlo::test::FakeHttpServer::Request &request);

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    static QByteArray normalised(const QByteArray &target);

    QTcpServer m_server;
    QHash<QByteArray, QList<Response>> m_script;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace tavlo::test

Q_DECLARE_METATYPE(tavlo::test::FakeHttpServer::Request)
