#include "httpservice.h"

#include "calendarhandler.h"
#include "duehandler.h"
#include "registrationhandler.h"
#include "reminderhandler.h"
#include "settingshandler.h"
#include "tokenhandler.h"
#include "updatecheckhandler.h"

#include <QDebug>
#include <QHostAddress>
#include <chrono>
#include <httplib.h>
#include <sys/socket.h>

namespace tavlo::service {

namespace {

constexpr size_t kMaxPayload = 1024 * 1024;
constexpr int kMaxLoggedPath = 200;

thread_local std::chrono::steady_clock::time_point t_requestStart;

QString statusCode(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("invalid_request");
    case 401:
        return QStringLiteral("invalid_token");
    case 404:
        return QStringLiteral("not_found");
    case 405:
        return QStringLiteral("method_not_allowed");
    case 413:
        return QStringLiteral("payload_too_large");
    case 414:
        return QStringLiteral("uri_too_long");
    case 429:
        return QStringLiteral("too_many_requests");
    default:
        return status >= 500 ? QStringLiteral("server_error") : QStringLiteral("error");
    }
}

QString printable(const std::string &text)
{
    QString result = QString::fromStdString(text).left(kMaxLoggedPath);
    for (QChar &c : result) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return result;
}

HttpRequest toRequest(const httplib::Request &in)
{
    HttpRequest req;
    req.method = in.method;
    req.path = in.path;
    req.remoteAddress = in.remote_addr;
    req.body = in.body;
    req.headers.reserve(in.headers.size());
    for (const auto &[name, value] : in.headers)
        req.headers.emplace_back(QByteArray::fromStdString(name).toLower().toStdString(), value);
    for (const auto &item : in.params)
        req.params.push_back(item);
    return req;
}

void fromResponse(const HttpResponse &in, httplib::Response &res)
{
    res.status = in.status;
    for (const auto &[name, value] : in.headers)
        res.set_header(name.c_str(), value);
    if (!in.contentType.empty() || !in.body.empty())
        res.set_content(in.body, in.contentType.c_str());
}

} // namespace

HttpService::HttpService(const ServiceConfig &config, Storage *storage, const CalendarEvents *calendar)
    : m_config(config)
    , m_context(std::make_unique<ServiceContext>(config, storage))
    , m_tokens(std::make_unique<TokenHandler>(m_context.get()))
    , m_settings(std::make_unique<SettingsHandler>(m_context.get()))
    , m_updateCheck(std::make_unique<UpdateCheckHandler>(config.latestVersion))
    , m_calendar(std::make_unique<CalendarHandler>(m_context.get(), calendar))
    , m_reminders(std::make_unique<ReminderHandler>(m_context.get()))
    , m_due(std::make_unique<DueHandler>(m_context.get()))
    , m_registration(std::make_unique<RegistrationHandler>(m_context.get()))
{
    const auto bound = [](auto method, auto *object) -> Router::Handler {
        return [method, object](const HttpRequest &req, HttpResponse &res, const Router::Captures &captures) {
            (object->*method)(req, res, captures);
        };
    };
    m_router.add(R"(/user/fa/oauth2/access/token\.json)",
                 {{"POST", bound(&TokenHandler::token, m_tokens.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/settings/get\.html)",
                 {{"GET", bound(&SettingsHandler::get, m_settings.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/settings/set\.html)",
                 {{"POST", bound(&SettingsHandler::set, m_settings.get())}});
    m_router.add(R"(/apps/fa/check/tavlo/([0-9]{1,9})\.json)",
                 {{"GET", bound(&UpdateCheckHandler::check, m_updateCheck.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/calendar-event/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})\.json)",
                 {{"GET", bound(&CalendarHandler::event, m_calendar.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/tasks\.json)",
                 {{"GET", bound(&ReminderHandler::list, m_reminders.get())},
                  {"POST", bound(&ReminderHandler::create, m_reminders.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/tasks/([0-9]{1,18})\.json)",
                 {{"PUT", bound(&ReminderHandler::edit, m_reminders.get())},
                  {"DELETE", bound(&ReminderHandler::remove, m_reminders.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/task-reminder/date/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})\.json)",
                 {{"GET", bound(&DueHandler::byDate, m_due.get())}});
    m_router.add(R"(/apps/fa/tavlo-v4/task-reminder/time/([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,2})\.json)",
                 {{"GET", bound(&DueHandler::byTime, m_due.get())}});
    m_router.add(
        R"(/apps/fa/tavlo-v4/task-reminder/date-time/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,2})/)"
        R"(([0-9]{1,2})/([0-9]{1,2})\.json)",
        {{"GET", bound(&DueHandler::byDateTime, m_due.get())}});
    m_router.add(R"(/register)", {{"GET", bound(&RegistrationHandler::form, m_registration.get())},
                                  {"POST", bound(&RegistrationHandler::submit, m_registration.get())}});
}

HttpService::~HttpService() = default;

bool HttpService::bind(QString *error)
{
    if (!m_context->zone().isValid()) {
        *error = QStringLiteral("unknown time zone %1").arg(m_config.timeZone);
        return false;
    }
    const bool tls = !m_config.tlsCertificate.isEmpty() || !m_config.tlsKey.isEmpty();
    const QHostAddress address(m_config.listenAddress);
    const bool loopback = address.isLoopback() || m_config.listenAddress == QLatin1String("localhost");
    if (!loopback && !tls) {
        *error = QStringLiteral("refusing to listen on %1 without TLS (give --tls-cert and --tls-key)")
                     .arg(m_config.listenAddress);
        return false;
    }
    if (tls) {
        if (m_config.tlsCertificate.isEmpty() || m_config.tlsKey.isEmpty()) {
            *error = QStringLiteral("TLS needs both --tls-cert and --tls-key");
            return false;
        }
        auto server = std::make_unique<httplib::SSLServer>(m_config.tlsCertificate.toLocal8Bit().constData(),
                                                           m_config.tlsKey.toLocal8Bit().constData());
        if (!server->is_valid()) {
            *error = QStringLiteral("cannot load the TLS certificate or key");
            return false;
        }
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }

    const int threads = qMax(2, m_config.threads);
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(size_t(threads));
    };
    m_server->set_payload_max_length(kMaxPayload);
    m_server->set_keep_alive_max_count(100000);
    m_server->set_tcp_nodelay(true);
    m_server->set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto dispatcher = [this](const httplib::Request &req, httplib::Response &res) {
        dispatch(req, res);
    };
    m_server->Get(".*", dispatcher);
    m_server->Post(".*", dispatcher);
    m_server->Put(".*", dispatcher);
    m_server->Delete(".*", dispatcher);
    m_server->Patch(".*", dispatcher);
    m_server->Options(".*", dispatcher);
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request &req, httplib::Response &res) {
            fillErrorBody(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server->set_logger(
        [this](const httplib::Request &req, const httplib::Response &res) { logRequest(req, res); });

    // The library listens with a backlog of 5, which drops connections under a burst of clients;
    // its default options also set SO_REUSEPORT, which would let another process share the port.
    int listenSocket = -1;
    m_server->set_socket_options([&listenSocket](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenSocket = socket;
    });
    const std::string host = m_config.listenAddress.toStdString();
    if (m_config.port == 0) {
        m_port = m_server->bind_to_any_port(host);
        if (m_port <= 0) {
            *error = QStringLiteral("cannot listen on %1").arg(m_config.listenAddress);
            return false;
        }
    } else {
        if (!m_server->bind_to_port(host, m_config.port)) {
            *error =
                QStringLiteral("cannot listen on %1 port %2").arg(m_config.listenAddress).arg(m_config.port);
            return false;
        }
        m_port = m_config.port;
    }
    if (listenSocket >= 0)
        ::listen(listenSocket, SOMAXCONN);
    return true;
}

QString HttpService::baseUrl() const
{
    const bool tls = !m_config.tlsCertificate.isEmpty();
    const QHostAddress address(m_config.listenAddress);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(m_config.listenAddress)
                             : m_config.listenAddress;
    return QStringLiteral("%1://%2:%3/")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(m_port);
}

bool HttpService::serve()
{
    return m_server && m_server->listen_after_bind();
}

void HttpService::stop()
{
    if (m_server)
        m_server->stop();
}

void HttpService::logRequest(const httplib::Request &req, const httplib::Response &res)
{
    // Path only: no query, header or body ever reaches the log.
    const auto start = t_requestStart;
    t_requestStart = {};
    const QString duration =
        start == std::chrono::steady_clock::time_point()
            ? QStringLiteral("-")
            : QString::number(
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                  'f', 2);
    qDebug().noquote() << Q_FUNC_INFO << ": Request:" << QString::fromStdString(req.method)
                       << printable(req.path) << res.status << duration + QStringLiteral(" ms");
}

void HttpService::fillErrorBody(const httplib::Request &req, httplib::Response &res)
{
    if (!res.body.empty() || req.method == "HEAD")
        return;
    HttpResponse error;
    error.setError(res.status, statusCode(res.status), QStringLiteral("HTTP status %1").arg(res.status));
    res.set_content(error.body, error.contentType.c_str());
}

void HttpService::dispatch(const httplib::Request &req, httplib::Response &res)
{
    HttpResponse response;
    m_router.dispatch(toRequest(req), response);
    fromResponse(response, res);
}

} // namespace tavlo::service
