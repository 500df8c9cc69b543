/*
 * Answers HTTP requests from scripted replies on a loopback port. addResponse() files each reply
 * in m_script under its target and optional method. Every accepted socket gets a buffer in
 * m_buffers, which onReadyRead() fills until a whole request is there; the request is then
 * recorded, announced and handed to answer(). The reply goes out in one write, as timed chunks
 * through sendChunks(), or as generated filler through pumpStream(). All of this runs on the event
 * loop, so the owning thread must keep it running.
 */
#include "fakehttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace tavlo::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Sends one chunk per call and passes the shortened list to the next call through a timer. The
// size goes first in hex, so 26 bytes are announced as "1a". When the list is empty, a zero-size
// chunk ends the body. An empty entry would read as that end mark, so entries need at least one
// byte.
void sendChunks(QPointer<QTcpSocket> socket, QList<QByteArray> chunks, int pauseMs)
{
    if (!socket)
        return;
    if (chunks.isEmpty()) {
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    socket->flush();
    // With socket as the context object the timer is dropped when the socket is deleted, so a
    // client that leaves early ends the sequence.
    QTimer::singleShot(pauseMs, socket, [socket, chunks, pauseMs]() { sendChunks(socket, chunks, pauseMs); });
}

// Writes the next pieces of a streamed body while little is queued; called again as the
// client reads.
void pumpStream(QTcpSocket *socket, qint64 *remaining, bool chunked)
{
    constexpr qint64 Piece = 64 * 1024;
    static const QByteArray filler(Piece, 'x');
    // Stops queueing once 256 KiB or more wait to be written, which bounds memory however large
    // the body is. A body of 100000 bytes goes out as pieces of 65536 and 34464.
    while (*remaining > 0 && socket->bytesToWrite() < 4 * Piece) {
        const qint64 size = qMin(Piece, *remaining);
        if (chunked)
            socket->write(QByteArray::number(size, 16) + "\r\n");
        socket->write(filler.constData(), size);
        if (chunked)
            socket->write("\r\n");
        *remaining -= size;
    }
    // The count moves from 0 to -1 so that the ending is written once: bytesWritten keeps calling
    // this function while the last pieces drain, and both conditions are then false.
    if (*remaining == 0) {
        *remaining = -1;
        if (chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
    }
}

} // namespace

// bytes has to be above 0 for the streaming path; with 0, answer() falls through to a normal reply
// with an empty body.
FakeHttpServer::Response FakeHttpServer::Response::stream(int status, qint64 bytes, bool chunked)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    response.streamBytes = bytes;
    response.streamChunked = chunked;
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::json(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    response.body = body;
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::html(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    response.body = body;
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::redirect(int status, const QByteArray &location)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Location"), QByteArray(location)));
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::hang()
{
    Response response;
    response.neverAnswer = true;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Request>();
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_buffers.insert(socket, QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHttpServer::~FakeHttpServer()
{
    // Open connections go first: their disconnected handlers use members destroyed before m_server.
    const auto sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        // Cut the handlers first, since deleting a connected socket can emit disconnected and run
        // them in the middle of the deletion.
        socket->disconnect(this);
        delete socket;
    }
}

bool FakeHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QByteArray FakeHttpServer::normalised(const QByteArray &target)
{
    return target.startsWith('/') ? target : '/' + target;
}

void FakeHttpServer::addResponse(const QByteArray &target, const Response &response, const QByteArray &method)
{
    // A reply for one method is stored as "POST /tasks.json", one for any method as "/tasks.json";
    // answer() tries the two forms in that order.
    const QByteArray key = method.isEmpty() ? normalised(target) : method + ' ' + normalised(target);
    m_script[key].append(response);
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsFor(const QByteArray &target) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        if (request.target == normalised(target))
            found.append(request);
    }
    return found;
}

quint16 FakeHttpServer::closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.header("Content-Length").toInt();
    // A request can arrive over several readyRead signals. With headerEnd at 60 and a
    // Content-Length of 10, parsing is repeated until 74 bytes are there; a missing or unreadable
    // length counts as 0.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // One request per connection; later bytes on it are ignored.
    m_buffers.remove(socket);
    // Recorded before the signal and answered after it, so a directly connected slot finds the
    // request in requests() and can still script its reply with addResponse().
    m_requests.append(request);
    emit requestReceived(request);
    answer(socket, request);
}

void FakeHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    QList<Response> *script = nullptr;
    for (const QByteArray &key : {request.method + ' ' + request.target, request.target}) {
        auto it = m_script.find(key);
        if (it != m_script.end() && !it->isEmpty()) {
            script = &*it;
            break;
        }
    }
    // Two replies A and B give A, B, B for three requests: the first is taken off while another
    // follows it, and the last stays. The copy keeps the reply independent of later changes to
    // m_script.
    const Response response = !script              ? Response::json(404, "{}")
                              : script->size() > 1 ? script->takeFirst()
                                                   : script->first();
    if (response.neverAnswer)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\nConnection: close\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (response.streamBytes > 0) {
        socket->write(head +
                      (response.streamChunked
                           ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                           : "Content-Length: " + QByteArray::number(response.streamBytes) + "\r\n\r\n"));
        // The shared count is held by the connected lambda, so it lasts as long as the socket's
        // connection and not just for this call.
        auto remaining = std::make_shared<qint64>(response.streamBytes);
        const bool chunked = response.streamChunked;
        connect(socket, &QTcpSocket::bytesWritten, socket,
                [socket, remaining, chunked] { pumpStream(socket, remaining.get(), chunked); });
        pumpStream(socket, remaining.get(), chunked);
        return;
    }
    if (!response.chunks.isEmpty()) {
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
        sendChunks(socket, response.chunks, response.chunkPauseMs);
        return;
    }
    socket->write(head + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" +
                  response.body);
    socket->disconnectFromHost();
}

} // namespace tavlo::test
