#pragma once

#include "task/occurrence.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

class QTimer;

namespace tavlo::task {

class ShownState;

// Shows timed reminder occurrences at their moment and catches up on those that fell due while
// the tray was not running or the machine slept.
//
// Each poll asks the occurrences query for [shown up to, now + one day] (at most a week back) and
// arms one precise single-shot timer for the earliest announcement still to show; nothing else
// wakes the tray between two announcements. Announcements already due are shown at once, each
// once per account (see ShownState); more than MaxSingleNotifications at once become one summary.
// A jump between the wall clock and the monotonic clock (a suspend, a clock change), noticed when
// the timer fires or at a poll, or a resume reported by logind, asks again at once.
//
// Snooze and done are stored by the service, so a second computer and a restart agree.
class ReminderScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxBackSeconds = 7 * 24 * 3600;
    static constexpr qint64 AheadSeconds = 24 * 3600;
    // Without a stored moment (the first run for an account) the tray looks this far back.
    static constexpr qint64 FirstLookBackSeconds = 24 * 3600;
    static constexpr int MaxSingleNotifications = 3;
    static constexpr int RecentCount = 5;
    static constexpr qint64 JumpToleranceMs = 2000;

    static const char SnoozeTenMinutes[];
    static const char SnoozeOneHour[];
    static const char SnoozeTomorrow[];
    static const char Done[];

    explicit ReminderScheduler(QObject *parent = nullptr);

    void setShownState(ShownState *state) { m_shown = state; }

    // The four choices of a reminder, key and label, in the order shown.
    static QList<QPair<QString, QString>> actions();
    static QString summaryTitle(int count);
    static QString summaryText(const QList<Occurrence> &occurrences);
    // When a snooze choice brings the occurrence back (Unix seconds); 0 for another key.
    static qint64 snoozedUntil(const QString &action, const QDateTime &now);

    // Asks the occurrences query; a query still waiting is asked again once it has answered.
    void poll();
    void onOccurrencesReceived(const QByteArray &body, qint64 asOf, bool truncated);
    // Signed out or another account: nothing armed, nothing listed.
    void stop();

    bool isArmed() const;
    // The announcement the timer is armed for (Unix seconds), 0 when none.
    qint64 armedFor() const { return m_armedFor; }
    QList<Occurrence> recent() const { return m_recent; }

public slots:
    // A choice on a shown reminder, from its notification or the tray menu.
    void act(const QString &tag, const QString &action);
    // logind's signal around a suspend: after the machine wakes, ask at once.
    void onPrepareForSleep(bool sleeping);

signals:
    // The service stored the choice.
    void stateStored(const QString &tag, const QString &action);
    // An answer of the occurrences query was handled.
    void listed();

private:
    void onTimeout();
    void deliverDue();
    void show(const QList<Occurrence> &due);
    void arm();
    // True when the wall clock moved unlike the monotonic one since the last check.
    bool clockJumped();
    void remember(const Occurrence &occurrence);
    void forget(const QString &tag);
    void updateMenu();

    QTimer *m_timer = nullptr;
    ShownState *m_shown = nullptr;
    // Announcements still to show, earliest first.
    QVector<Occurrence> m_pending;
    // Newest first.
    QList<Occurrence> m_recent;
    // Shown in a summary, so without buttons of their own.
    QSet<QString> m_inSummary;
    qint64 m_armedFor = 0;
    bool m_inFlight = false;
    bool m_pollAgain = false;
    QElapsedTimer m_monotonic;
    qint64 m_wallReference = 0;
};

} // namespace tavlo::task
