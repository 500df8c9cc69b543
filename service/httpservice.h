#pragma once

#include "calendarevents.h"
#include "ratelimiter.h"
#include "registrationpage.h"
#include "serviceclock.h"
#include "serviceconfig.h"
#include "storage.h"

#include <QTimeZone>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tavlo::service {

// The web service: routes, authentication, handlers and the HTTP(S) server around them.
class HttpService
{
public:
    HttpService(const ServiceConfig &config, Storage *storage, const CalendarEvents *calendar);
    ~HttpService();

    // Binds the socket; false (with a reason) when the address, port or TLS set-up fails.
    bool bind(QString *error);
    // The port actually bound and the base URL clients use.
    int port() const { return m_port; }
    QString baseUrl() const;
    // Serves until stop() is called from another thread.
    bool serve();
    void stop();

private:
    using Captures = std::smatch;
    using Handler = void (HttpService::*)(const httplib::Request &, httplib::Response &, const Captures &);
    struct Route
    {
        // The pattern's literal start, checked before the regular expression runs.
        std::string prefix;
        std::regex pattern;
        std::vector<std::pair<std::string, Handler>> methods;
    };

    void dispatch(const httplib::Request &req, httplib::Response &res);
    bool authenticate(const httplib::Request &req, httplib::Response &res, qint64 *accountId);
    void logRequest(const httplib::Request &req, const httplib::Response &res);
    void fillErrorBody(const httplib::Request &req, httplib::Response &res);

    void token(const httplib::Request &req, httplib::Response &res, const Captures &);
    void passwordGrant(const httplib::Request &req, httplib::Response &res,
                       const QHash<QString, QString> &form);
    void refreshGrant(const httplib::Request &req, httplib::Response &res,
                      const QHash<QString, QString> &form);
    void issueTokens(httplib::Response &res, qint64 accountId, const QByteArray &oldRefreshHash);
    void getSettings(const httplib::Request &req, httplib::Response &res, const Captures &);
    void setSettings(const httplib::Request &req, httplib::Response &res, const Captures &);
    void updateCheck(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void calendarEvent(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void listReminders(const httplib::Request &req, httplib::Response &res, const Captures &);
    // Authenticates and validates a reminder body; false once an error answer is set.
    bool readReminder(const httplib::Request &req, httplib::Response &res, qint64 *accountId,
                      ReminderFields *fields);
    void createReminder(const httplib::Request &req, httplib::Response &res, const Captures &);
    void editReminder(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void deleteReminder(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void dueByDate(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void dueByTime(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void dueByDateTime(const httplib::Request &req, httplib::Response &res, const Captures &captures);
    void registrationForm(const httplib::Request &req, httplib::Response &res, const Captures &);
    void registrationSubmit(const httplib::Request &req, httplib::Response &res, const Captures &);

    enum class DueQuery
    {
        Date,
        Time,
        DateTime
    };
    void dueReminders(const httplib::Request &req, httplib::Response &res, DueQuery query, const QDate &day,
                      const QTime &time);
    bool rateLimited(httplib::Response &res, const QStringList &keys, qint64 now, bool html = false);
    // Argon2id needs 64 MiB per run; this bounds how many run at once.
    void acquireHashSlot();
    void releaseHashSlot();

    ServiceConfig m_config;
    Storage *m_storage;
    const CalendarEvents *m_calendar;
    ServiceClock m_clock;
    QTimeZone m_zone;
    RateLimiter m_loginLimiter;
    RegistrationPage m_registration;
    std::unique_ptr<httplib::Server> m_server;
    std::vector<Route> m_routes;
    int m_port = 0;
    std::mutex m_hashMutex;
    std::condition_variable m_hashAvailable;
    int m_hashSlots = 4;
};

} // namespace tavlo::service
