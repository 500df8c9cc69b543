#pragma once

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tavlo::task {

// What the tray has shown to one account: each reminder occurrence (id and updated_at) per day,
// the day of the last birthday greeting, and for timed occurrences the moment up to which every
// announcement has been shown together with those shown past it. Kept in a small file in the user's data
// folder, so token renewals, a new sign-in and restarts of the tray show nothing twice; days older than the
// last few are dropped when the file is written.
class ShownState
{
public:
    static constexpr int KeptDays = 3;

    ShownState() = default;

    // Loads the file of this account ("" when the account is unknown).
    void setAccount(const QString &account);
    QString account() const { return m_account; }
    bool isLoaded() const { return m_loaded; }

    // True when the occurrence was not shown on day before; it counts as shown from now on, and
    // is written to the file at the next commit(): one write for a whole answer, not per record.
    bool markReminder(qint64 id, qint64 updatedAt, const QDate &day);
    void commit();
    // True when no greeting was shown on day.
    bool markGreeting(const QDate &day);

    // "id/updated_at" of the occurrences shown on day, sorted.
    QStringList reminders(const QDate &day) const;
    bool hasReminder(qint64 id, qint64 updatedAt, const QDate &day) const;

    // Unix seconds up to which every announced occurrence has been shown; 0 when never set.
    qint64 shownUpTo() const { return m_shownUpTo; }
    // Moves the moment forward (never back) and forgets the occurrences announced before it,
    // which no later query returns. Written at the next commit().
    void setShownUpTo(qint64 moment);
    // One announcement of one occurrence: a snoozed occurrence is announced again at a new moment.
    bool isOccurrenceShown(qint64 id, qint64 moment, qint64 notifyAt) const;
    void markOccurrence(qint64 id, qint64 moment, qint64 notifyAt);

    // The file of account in the user's data folder.
    static QString filePath(const QString &account);

private:
    void load();
    void save() const;
    void prune(const QDate &today);

    QString m_account;
    bool m_loaded = false;
    bool m_unsaved = false;
    QHash<QDate, QSet<QString>> m_reminders;
    QDate m_greeted;
    qint64 m_shownUpTo = 0;
    // "id@moment" by announcement moment.
    QMultiHash<qint64, QString> m_occurrences;
};

} // namespace tavlo::task
