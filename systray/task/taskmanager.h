#pragma once

#include "session/session.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QNetworkReply;
class QTimer;

namespace tavlo::task {

class ReminderScheduler;
class ShownState;

// Brings due reminders to the desktop: after a successful sign-in it asks the service every
// poll interval for today's all-day reminders and shows each one it has not shown to the account
// today (see ShownState) as a balloon; timed occurrences are left to the ReminderScheduler, which
// it asks at the sign-in and at every poll.
//
// A query still waiting for its answer is not sent again by the next tick. A failed query is
// logged with its status and asked again at the next tick; a 401 is renewed and sent again by the
// session before it counts as failed. At most MaxBalloonsPerPoll reminders of one poll get a
// balloon of their own, the rest one summary balloon.
class TaskManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPollIntervalMs = 300000;
    static constexpr int MaxBalloonsPerPoll = 5;

    enum Query
    {
        DateQuery,
        TimeQuery,
        DateTimeQuery
    };

    explicit TaskManager(QObject *parent = nullptr);

    void setShownState(ShownState *state) { m_shown = state; }
    void setScheduler(ReminderScheduler *scheduler) { m_scheduler = scheduler; }

    // TAVLO_SYSTRAY_POLL_MS overrides the default period when set to a positive number.
    int pollInterval() const { return m_pollInterval; }
    bool isPolling() const;
    bool isWaitingFor(Query query) const { return m_inFlight.contains(query); }

    QString datePath() const;
    QString timePath() const;
    QString dateTimePath() const;

    void reloadByDate();
    void reloadByTime();
    void reloadByDateTime();
    void fetchReminders(Query query, const QString &strPath);
    void onRemindersReceived(QNetworkReply *reply);
    void onRemindersReceived(const QByteArray &body);

    // Back to idle: no timer. What was shown stays remembered.
    void stopPolling();

    static QString summaryTitle();
    static QString summaryText(int count);

signals:
    // The stored access token is gone: the user signed out in the main program.
    void signedOut();

public slots:
    void initWorker(bool bStart);
    void reload();

private:
    void reloadWith(session::Session *session, session::Session::StoreState state);
    void showSummaryWhenDone();

    QPointer<QTimer> m_timer;
    QSet<int> m_inFlight;
    ShownState *m_shown = nullptr;
    ReminderScheduler *m_scheduler = nullptr;
    int m_pollInterval = DefaultPollIntervalMs;
    int m_shownThisPoll = 0;
    int m_notShownThisPoll = 0;
};

} // namespace tavlo::task
