#include "httpservice.h"

#include "accountpolicy.h"
#include "crypto.h"
#include "date/cjalalidate.h"
#include "duerule.h"
#include "formdecoder.h"
#include "remindervalidator.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <httplib.h>
#include <sys/socket.h>

namespace tavlo::service {

namespace {

constexpr int kPageSize = 12;
constexpr int kDuePageSize = 100;
constexpr size_t kMaxSettingsBody = 16 * 1024;
constexpr size_t kMaxReminderBody = 64 * 1024;
constexpr size_t kMaxPayload = 1024 * 1024;
constexpr int kMaxLoggedPath = 200;

thread_local std::chrono::steady_clock::time_point t_requestStart;

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), int(text.size()));
}

void sendBody(httplib::Response &res, int status, const QByteArray &body, const char *contentType)
{
    res.status = status;
    res.set_content(body.constData(), size_t(body.size()), contentType);
}

void sendJson(httplib::Response &res, int status, const QJsonDocument &document)
{
    sendBody(res, status, document.toJson(QJsonDocument::Compact), "application/json; charset=utf-8");
}

void sendError(httplib::Response &res, int status, const QString &code, const QString &message)
{
    sendJson(res, status,
             QJsonDocument(QJsonObject{{QStringLiteral("error"), code},
                                       {QStringLiteral("error_description"), message}}));
}

// The OAuth2 error codes answer the token endpoint; the other endpoints use the same shape.
void sendOAuthError(httplib::Response &res, int status, const char *code, const char *message)
{
    sendError(res, status, QLatin1String(code), QLatin1String(message));
}

int number(const std::ssub_match &match)
{
    return std::stoi(match.str());
}

// The Gregorian day of the Jalali date in captures 1 to 3; invalid when no such date exists.
QDate jalaliDateOf(const std::smatch &captures)
{
    const int year = number(captures[1]);
    const int month = number(captures[2]);
    const int day = number(captures[3]);
    return CalendarEvents::isValidJalaliDate(year, month, day)
               ? tavlo::date::CJalaliDate::toGregorian(year, month, day)
               : QDate();
}

bool isFormRequest(const httplib::Request &req)
{
    return QByteArray::fromStdString(req.get_header_value("Content-Type"))
        .trimmed()
        .toLower()
        .startsWith("application/x-www-form-urlencoded");
}

// page=N with N from 1; absent means 1.
bool pageNumber(const httplib::Request &req, int *page)
{
    *page = 1;
    if (!req.has_param("page"))
        return true;
    if (req.get_param_value_count("page") != 1)
        return false;
    const std::string text = req.get_param_value("page");
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *page = std::stoi(text);
    return *page >= 1;
}

void sendPage(httplib::Response &res, const QVector<Reminder> &reminders, int page, int total, int pageSize)
{
    QByteArray body;
    body.reserve(256 * reminders.size() + 2);
    body.append('[');
    for (int i = 0; i < reminders.size(); ++i) {
        if (i > 0)
            body.append(',');
        ReminderValidator::appendJson(reminders.at(i), &body);
    }
    body.append(']');
    const int pageCount = qMax(1, (total + pageSize - 1) / pageSize);
    res.set_header("X-Pagination-Page-Count", std::to_string(pageCount));
    res.set_header("X-Pagination-Current-Page", std::to_string(page));
    res.set_header("X-Pagination-Per-Page", std::to_string(pageSize));
    res.set_header("X-Pagination-Total-Count", std::to_string(total));
    sendBody(res, 200, body, "application/json; charset=utf-8");
}

void sendRecord(httplib::Response &res, int status, const Reminder &reminder)
{
    QByteArray body;
    ReminderValidator::appendJson(reminder, &body);
    sendBody(res, status, body, "application/json; charset=utf-8");
}

void storageFailed(httplib::Response &res)
{
    sendOAuthError(res, 500, "server_error", "The request could not be completed.");
}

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
    QString result = fromStd(text).left(kMaxLoggedPath);
    for (QChar &c : result) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return result;
}

} // namespace

HttpService::HttpService(const ServiceConfig &config, Storage *storage, const CalendarEvents *calendar)
    : m_config(config)
    , m_storage(storage)
    , m_calendar(calendar)
    , m_clock(config.clockOffsetFile)
    , m_zone(config.timeZone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(config.timeZone.toUtf8()))
    , m_loginLimiter(config.maxLoginFailures, config.loginFailureWindow, config.loginLockout)
{
    const auto route = [this](const char *pattern, std::vector<std::pair<std::string, Handler>> methods) {
        const std::string text(pattern);
        const size_t literal = text.find_first_of("\\([");
        m_routes.push_back({text.substr(0, literal),
                            std::regex(text, std::regex::ECMAScript | std::regex::optimize),
                            std::move(methods)});
    };
    route(R"(/user/fa/oauth2/access/token\.json)", {{"POST", &HttpService::token}});
    route(R"(/apps/fa/tavlo-v4/settings/get\.html)", {{"GET", &HttpService::getSettings}});
    route(R"(/apps/fa/tavlo-v4/settings/set\.html)", {{"POST", &HttpService::setSettings}});
    route(R"(/apps/fa/check/tavlo/([0-9]{1,9})\.json)", {{"GET", &HttpService::updateCheck}});
    route(R"(/apps/fa/tavlo-v4/calendar-event/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})\.json)",
          {{"GET", &HttpService::calendarEvent}});
    route(R"(/apps/fa/tavlo-v4/tasks\.json)",
          {{"GET", &HttpService::listReminders}, {"POST", &HttpService::createReminder}});
    route(R"(/apps/fa/tavlo-v4/tasks/([0-9]{1,18})\.json)",
          {{"PUT", &HttpService::editReminder}, {"DELETE", &HttpService::deleteReminder}});
    route(R"(/apps/fa/tavlo-v4/task-reminder/date/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})\.json)",
          {{"GET", &HttpService::dueByDate}});
    route(R"(/apps/fa/tavlo-v4/task-reminder/time/([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,2})\.json)",
          {{"GET", &HttpService::dueByTime}});
    route(R"(/apps/fa/tavlo-v4/task-reminder/date-time/([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,2})/)"
          R"(([0-9]{1,2})/([0-9]{1,2})\.json)",
          {{"GET", &HttpService::dueByDateTime}});
    route(R"(/register)",
          {{"GET", &HttpService::registrationForm}, {"POST", &HttpService::registrationSubmit}});
}

HttpService::~HttpService() = default;

bool HttpService::bind(QString *error)
{
    if (!m_zone.isValid()) {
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
    qDebug().noquote() << Q_FUNC_INFO << ": Request:" << fromStd(req.method) << printable(req.path)
                       << res.status << duration + QStringLiteral(" ms");
}

void HttpService::fillErrorBody(const httplib::Request &req, httplib::Response &res)
{
    if (!res.body.empty() || req.method == "HEAD")
        return;
    const QString message = QStringLiteral("HTTP status %1").arg(res.status);
    sendError(res, res.status, statusCode(res.status), message);
}

void HttpService::dispatch(const httplib::Request &req, httplib::Response &res)
{
    const std::string method = req.method == "HEAD" ? std::string("GET") : req.method;
    for (const Route &route : m_routes) {
        std::smatch match;
        if (req.path.compare(0, route.prefix.size(), route.prefix) != 0 ||
            !std::regex_match(req.path, match, route.pattern))
            continue;
        std::string allowed;
        for (const auto &[name, handler] : route.methods) {
            if (name == method) {
                res.set_header("Cache-Control", "no-store");
                (this->*handler)(req, res, match);
                return;
            }
            allowed += (allowed.empty() ? "" : ", ") + name;
        }
        res.set_header("Allow", allowed);
        sendOAuthError(res, 405, "method_not_allowed", "This method is not allowed on this path.");
        return;
    }
    sendOAuthError(res, 404, "not_found", "There is nothing at this path.");
}

bool HttpService::authenticate(const httplib::Request &req, httplib::Response &res, qint64 *accountId)
{
    const QByteArray header = bytes(req.get_header_value("Authorization")).trimmed();
    const int space = header.indexOf(' ');
    const bool bearer = space > 0 && header.left(space).toLower() == "bearer";
    const QByteArray token = bearer ? header.mid(space + 1).trimmed() : QByteArray();
    if (!token.isEmpty() && token.size() <= 128) {
        switch (m_storage->accountForAccessToken(Crypto::tokenHash(token), m_clock.now(), accountId)) {
        case Storage::Status::Ok:
            return true;
        case Storage::Status::Failed:
            storageFailed(res);
            return false;
        default:
            break;
        }
    }
    if (header.isEmpty()) {
        res.set_header("WWW-Authenticate", "Bearer realm=\"tavlo\"");
        sendOAuthError(res, 401, "invalid_token", "This request needs a bearer token.");
    } else {
        res.set_header("WWW-Authenticate", "Bearer realm=\"tavlo\", error=\"invalid_token\"");
        sendOAuthError(res, 401, "invalid_token", "The access token is not valid or has expired.");
    }
    return false;
}

bool HttpService::rateLimited(httplib::Response &res, const QStringList &keys, qint64 now, bool html)
{
    qint64 retry = 0;
    for (const QString &key : keys)
        retry = qMax(retry, m_loginLimiter.retryAfter(key, now));
    if (retry <= 0)
        return false;
    res.set_header("Retry-After", std::to_string(retry));
    if (html)
        sendBody(
            res, 429,
            m_registration.form(
                QByteArray(), QStringLiteral("تلاش‌های ناموفق زیاد بود؛ کمی بعد "
                                             "دوباره امتحان کنید.")),
            "text/html; charset=utf-8");
    else
        sendOAuthError(res, 429, "slow_down", "Too many failed attempts; try again later.");
    return true;
}

void HttpService::acquireHashSlot()
{
    std::unique_lock<std::mutex> lock(m_hashMutex);
    m_hashAvailable.wait(lock, [this] { return m_hashSlots > 0; });
    --m_hashSlots;
}

void HttpService::releaseHashSlot()
{
    {
        std::lock_guard<std::mutex> lock(m_hashMutex);
        ++m_hashSlots;
    }
    m_hashAvailable.notify_one();
}

void HttpService::token(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    res.set_header("Pragma", "no-cache");
    QHash<QString, QString> form;
    if (!isFormRequest(req) || !FormDecoder::decode(bytes(req.body), &form)) {
        sendOAuthError(res, 400, "invalid_request", "The body must be a well-formed form.");
        return;
    }
    const QString grantType = form.value(QStringLiteral("grant_type"));
    if (grantType == QLatin1String("password"))
        passwordGrant(req, res, form);
    else if (grantType == QLatin1String("refresh_token"))
        refreshGrant(req, res, form);
    else if (grantType.isEmpty())
        sendOAuthError(res, 400, "invalid_request", "grant_type is missing.");
    else
        sendOAuthError(res, 400, "unsupported_grant_type",
                       "Only the password and refresh_token grants exist.");
}

void HttpService::passwordGrant(const httplib::Request &req, httplib::Response &res,
                                const QHash<QString, QString> &form)
{
    if (!form.contains(QStringLiteral("username")) || !form.contains(QStringLiteral("password"))) {
        sendOAuthError(res, 400, "invalid_request", "username and password are required.");
        return;
    }
    if (form.contains(QStringLiteral("scope")) &&
        form.value(QStringLiteral("scope")) != QLatin1String("tavlo")) {
        sendOAuthError(res, 400, "invalid_scope", "The only scope is tavlo.");
        return;
    }
    const QString name = AccountPolicy::normalizedName(form.value(QStringLiteral("username")));
    const QString password = form.value(QStringLiteral("password"));
    const QString addressKey = QStringLiteral("address:") + fromStd(req.remote_addr);
    // No account has a longer name; the cut keeps a flood of huge names from filling the memory.
    const QString accountKey = QStringLiteral("account:") + name.left(AccountPolicy::kMaxNameLength + 1);
    const qint64 now = m_clock.now();
    if (rateLimited(res, {addressKey, accountKey}, now))
        return;

    Account account;
    Storage::Status status = Storage::Status::NotFound;
    if (AccountPolicy::isValidName(name))
        status = m_storage->findAccount(name, &account);
    if (status == Storage::Status::Failed) {
        storageFailed(res);
        return;
    }
    bool verified = false;
    acquireHashSlot();
    // Checked again, and failures counted, while the slot is held: guesses sent in parallel all
    // passed the first check, and only the few holding a slot may still be judged after a lock-out.
    if (rateLimited(res, {addressKey, accountKey}, now)) {
        releaseHashSlot();
        return;
    }
    if (status == Storage::Status::Ok && password.size() <= AccountPolicy::kMaxPasswordLength)
        verified = Crypto::verifyPassword(account.passwordHash, password);
    else
        Crypto::burnPasswordCheck(password.left(AccountPolicy::kMaxPasswordLength));
    if (!verified) {
        m_loginLimiter.recordFailure(addressKey, now);
        m_loginLimiter.recordFailure(accountKey, now);
    }
    releaseHashSlot();

    if (!verified) {
        qInfo() << Q_FUNC_INFO << ": Password grant refused";
        sendOAuthError(res, 401, "invalid_grant", "The user name or password is wrong.");
        return;
    }
    m_loginLimiter.reset(accountKey);
    issueTokens(res, account.id, QByteArray());
}

void HttpService::refreshGrant(const httplib::Request &req, httplib::Response &res,
                               const QHash<QString, QString> &form)
{
    const QString refreshToken = form.value(QStringLiteral("refresh_token"));
    if (refreshToken.isEmpty()) {
        sendOAuthError(res, 400, "invalid_request", "refresh_token is required.");
        return;
    }
    const QString addressKey = QStringLiteral("address:") + fromStd(req.remote_addr);
    const qint64 now = m_clock.now();
    if (rateLimited(res, {addressKey}, now))
        return;
    issueTokens(res, 0, Crypto::tokenHash(refreshToken.toUtf8()));
    if (res.status == 401)
        m_loginLimiter.recordFailure(addressKey, now);
}

void HttpService::issueTokens(httplib::Response &res, qint64 accountId, const QByteArray &oldRefreshHash)
{
    const qint64 now = m_clock.now();
    const QByteArray accessToken = Crypto::newToken();
    const QByteArray refreshToken = Crypto::newToken();
    const TokenPair pair{Crypto::tokenHash(accessToken), now + m_config.accessTokenLifetime,
                         Crypto::tokenHash(refreshToken), now + m_config.refreshTokenLifetime};
    const Storage::Status status = oldRefreshHash.isEmpty()
                                       ? m_storage->storeTokens(accountId, pair, now)
                                       : m_storage->rotateRefreshToken(oldRefreshHash, pair, now, &accountId);
    if (status == Storage::Status::NotFound || status == Storage::Status::Reused) {
        sendOAuthError(res, 401, "invalid_grant", "The refresh token is not valid or has expired.");
        return;
    }
    if (status != Storage::Status::Ok) {
        storageFailed(res);
        return;
    }
    sendJson(res, 200,
             QJsonDocument(QJsonObject{{QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                       {QStringLiteral("access_token"), QString::fromLatin1(accessToken)},
                                       {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
                                       {QStringLiteral("expires_in"), m_config.accessTokenLifetime},
                                       {QStringLiteral("scope"), QStringLiteral("tavlo")}}));
}

void HttpService::getSettings(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    QByteArray document;
    switch (m_storage->settings(accountId, &document)) {
    case Storage::Status::Ok:
        sendBody(res, 200, document, "application/json; charset=utf-8");
        break;
    case Storage::Status::NotFound:
        sendOAuthError(res, 404, "not_found", "There is no settings document yet.");
        break;
    default:
        storageFailed(res);
    }
}

void HttpService::setSettings(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    if (req.body.size() > kMaxSettingsBody) {
        sendOAuthError(res, 413, "payload_too_large", "The settings document may hold at most 16 KiB.");
        return;
    }
    const QByteArray body = bytes(req.body);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        ReminderValidator::hasRawControlCharacters(body)) {
        sendOAuthError(res, 400, "invalid_request", "The settings document must be a JSON object.");
        return;
    }
    // Kept as sent, so the client reads back exactly its own text.
    const Storage::Status status = m_storage->storeSettings(accountId, body, m_clock.now());
    if (status != Storage::Status::Ok) {
        storageFailed(res);
        return;
    }
    sendBody(res, 200, body, "application/json; charset=utf-8");
}

void HttpService::updateCheck(const httplib::Request &, httplib::Response &res, const Captures &captures)
{
    const int asked = number(captures[1]);
    sendJson(
        res, 200,
        QJsonDocument(QJsonObject{{QStringLiteral("is_update_available"), m_config.latestVersion > asked}}));
}

void HttpService::calendarEvent(const httplib::Request &req, httplib::Response &res, const Captures &captures)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    const auto document = m_calendar->document(number(captures[1]), number(captures[2]), number(captures[3]));
    if (!document) {
        sendOAuthError(res, 404, "not_found", "There is no such Jalali date.");
        return;
    }
    sendJson(res, 200, QJsonDocument(*document));
}

void HttpService::listReminders(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    int page = 1;
    if (!pageNumber(req, &page)) {
        sendOAuthError(res, 400, "invalid_request", "page must be a whole number from 1.");
        return;
    }
    QVector<Reminder> reminders;
    int total = 0;
    const qint64 offset = qint64(page - 1) * kPageSize;
    if (m_storage->reminderPage(accountId, int(qMin<qint64>(offset, std::numeric_limits<int>::max())),
                                kPageSize, &reminders, &total) != Storage::Status::Ok) {
        storageFailed(res);
        return;
    }
    sendPage(res, reminders, page, total, kPageSize);
}

bool HttpService::readReminder(const httplib::Request &req, httplib::Response &res, qint64 *accountId,
                               ReminderFields *fields)
{
    if (!authenticate(req, res, accountId))
        return false;
    if (req.body.size() > kMaxReminderBody) {
        sendOAuthError(res, 413, "payload_too_large", "A reminder may hold at most 64 KiB.");
        return false;
    }
    const ReminderValidator::Result result = ReminderValidator::parse(bytes(req.body), fields);
    if (result.status != 0) {
        sendJson(res, result.status, QJsonDocument(result.error));
        return false;
    }
    return true;
}

void HttpService::createReminder(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    qint64 accountId = 0;
    ReminderFields fields;
    if (!readReminder(req, res, &accountId, &fields))
        return;
    Reminder stored;
    if (m_storage->addReminder(accountId, fields, m_clock.now(), &stored) != Storage::Status::Ok) {
        storageFailed(res);
        return;
    }
    // Relative to the list's own URL, so it also holds behind a base URL with a path.
    res.set_header("Location", "tasks/" + std::to_string(stored.id) + ".json");
    sendRecord(res, 201, stored);
}

void HttpService::editReminder(const httplib::Request &req, httplib::Response &res, const Captures &captures)
{
    qint64 accountId = 0;
    ReminderFields fields;
    if (!readReminder(req, res, &accountId, &fields))
        return;
    Reminder stored;
    switch (
        m_storage->updateReminder(accountId, std::stoll(captures[1].str()), fields, m_clock.now(), &stored)) {
    case Storage::Status::Ok:
        sendRecord(res, 200, stored);
        break;
    case Storage::Status::NotFound:
        sendOAuthError(res, 404, "not_found", "There is no such reminder.");
        break;
    default:
        storageFailed(res);
    }
}

void HttpService::deleteReminder(const httplib::Request &req, httplib::Response &res,
                                 const Captures &captures)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    switch (m_storage->removeReminder(accountId, std::stoll(captures[1].str()))) {
    case Storage::Status::Ok:
        res.status = 204;
        break;
    case Storage::Status::NotFound:
        sendOAuthError(res, 404, "not_found", "There is no such reminder.");
        break;
    default:
        storageFailed(res);
    }
}

void HttpService::dueByDate(const httplib::Request &req, httplib::Response &res, const Captures &captures)
{
    dueReminders(req, res, DueQuery::Date, jalaliDateOf(captures), QTime(0, 0));
}

void HttpService::dueByTime(const httplib::Request &req, httplib::Response &res, const Captures &captures)
{
    dueReminders(req, res, DueQuery::Time, QDate(2000, 1, 1),
                 QTime(number(captures[1]), number(captures[2]), number(captures[3])));
}

void HttpService::dueByDateTime(const httplib::Request &req, httplib::Response &res, const Captures &captures)
{
    dueReminders(req, res, DueQuery::DateTime, jalaliDateOf(captures),
                 QTime(number(captures[4]), number(captures[5]), number(captures[6])));
}

void HttpService::dueReminders(const httplib::Request &req, httplib::Response &res, DueQuery query,
                               const QDate &day, const QTime &time)
{
    qint64 accountId = 0;
    if (!authenticate(req, res, &accountId))
        return;
    if (!day.isValid() || !time.isValid()) {
        sendOAuthError(res, 404, "not_found", "There is no such date or time.");
        return;
    }
    int page = 1;
    if (!pageNumber(req, &page)) {
        sendOAuthError(res, 400, "invalid_request", "page must be a whole number from 1.");
        return;
    }
    QVector<Reminder> candidates;
    if (m_storage->triggeredReminders(accountId, &candidates) != Storage::Status::Ok) {
        storageFailed(res);
        return;
    }
    const DueRule rule(m_zone);
    QVector<Reminder> due;
    for (const Reminder &reminder : qAsConst(candidates)) {
        const bool isDue = query == DueQuery::Date   ? rule.dueOnDate(reminder, day)
                           : query == DueQuery::Time ? rule.dueAtTime(reminder, time)
                                                     : rule.dueAtMoment(reminder, day, time);
        if (isDue)
            due.append(reminder);
    }
    const qint64 offset = qint64(page - 1) * kDuePageSize;
    sendPage(res, offset < due.size() ? due.mid(int(offset), kDuePageSize) : QVector<Reminder>(), page,
             due.size(), kDuePageSize);
}

void HttpService::registrationForm(const httplib::Request &, httplib::Response &res, const Captures &)
{
    const QByteArray csrf = m_registration.newToken(m_clock.now());
    res.set_header("Set-Cookie", RegistrationPage::cookie(csrf).toStdString());
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                   "frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    sendBody(res, 200, m_registration.form(csrf), "text/html; charset=utf-8");
}

void HttpService::registrationSubmit(const httplib::Request &req, httplib::Response &res, const Captures &)
{
    const qint64 now = m_clock.now();
    const QString addressKey = QStringLiteral("register:") + fromStd(req.remote_addr);
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                   "frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    if (rateLimited(res, {addressKey}, now, true))
        return;
    // Every attempt counts, so the page cannot be used to create accounts in bulk either.
    m_loginLimiter.recordFailure(addressKey, now);

    const auto answer = [&](int status, const QString &message) {
        const QByteArray csrf = m_registration.newToken(now);
        res.set_header("Set-Cookie", RegistrationPage::cookie(csrf).toStdString());
        sendBody(res, status, m_registration.form(csrf, message), "text/html; charset=utf-8");
    };
    QHash<QString, QString> form;
    if (!isFormRequest(req) || !FormDecoder::decode(bytes(req.body), &form)) {
        answer(400, QStringLiteral("فرم ارسال‌شده معتبر نیست."));
        return;
    }
    if (!m_registration.verify(form.value(QStringLiteral("csrf_token")).toLatin1(),
                               bytes(req.get_header_value("Cookie")), now)) {
        answer(403, QStringLiteral("مهلت این فرم تمام شده است؛ دوباره امتحان کنید."));
        return;
    }
    const QString name = AccountPolicy::normalizedName(form.value(QStringLiteral("name")).trimmed());
    const QString password = form.value(QStringLiteral("password"));
    if (!AccountPolicy::isValidName(name)) {
        answer(
            422,
            QStringLiteral(
                "نام کاربری فقط می‌تواند حرف، رقم و . _ - @ داشته باشد "
                "(حداکثر "
                "۶۴ "
                "نویسه)."));
        return;
    }
    if (!AccountPolicy::isAcceptablePasswordLength(password)) {
        answer(422, QStringLiteral("گذرواژه باید دست‌کم ۸ نویسه باشد."));
        return;
    }
    if (password != form.value(QStringLiteral("password_repeat"))) {
        answer(422, QStringLiteral("دو گذرواژه یکسان نیستند."));
        return;
    }
    acquireHashSlot();
    const QByteArray hash = Crypto::hashPassword(password);
    releaseHashSlot();
    if (hash.isEmpty()) {
        answer(500, QStringLiteral("ساختن حساب ممکن نشد؛ کمی بعد دوباره امتحان کنید."));
        return;
    }
    switch (m_storage->addAccount(name, hash, now)) {
    case Storage::Status::Ok:
        qInfo() << Q_FUNC_INFO << ": Account created through the registration page";
        sendBody(res, 201, m_registration.created(name), "text/html; charset=utf-8");
        break;
    case Storage::Status::Conflict:
        answer(409, QStringLiteral("این نام کاربری پیش‌تر گرفته شده است."));
        break;
    default:
        answer(500, QStringLiteral("ساختن حساب ممکن نشد؛ کمی بعد دوباره امتحان کنید."));
    }
}

} // namespace tavlo::service
