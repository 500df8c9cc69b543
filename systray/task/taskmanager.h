#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QTimer;

namespace tavlo::task {

// Brings due reminders to the desktop: after a successful sign-in it asks the service every
// poll interval for today's, this time's and this date-and-time's reminders and shows each
// reminder it has not shown before (or that changed since) as a balloon.
class TaskManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPollIntervalMs = 300000;

    explicit TaskManager(QObject *parent = nullptr);

    // TAVLO_SYSTRAY_POLL_MS overrides the default period when set to a positive number.
    int pollInterval() const { return m_pollInterval; }
    bool isPolling() const;
    QList<QJsonObject> getShownTasks() const;

    QString datePath() const;
    QString timePath() const;
    QString dateTimePath() const;

    void reloadByDate();
    void reloadByTime();
    void reloadByDateTime();
    void fetchReminders(const QString &strPath);
    void onRemindersReceived(QNetworkReply *reply);
    void onRemindersReceived(const QByteArray &body);

    // Back to idle: no timer, nothing remembered as shown.
    void stopPolling();

signals:
    // The stored access token is gone or differs from the one in use: the user signed out
    // (or in as someone else) in the main program.
    void signedOut();

public slots:
    void initWorker(bool bStart);
    void reload();

private:
    bool tokenStillCurrent() const;

    QList<QJsonObject> shownTasks;
    mutable QMutex m_mutex;
    QPointer<QTimer> m_timer;
    int m_pollInterval = DefaultPollIntervalMs;
};

} // namespace tavlo::task
