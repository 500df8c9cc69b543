#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tavlo::ui::tasks {

// The last list of reminders the service sent to one account, kept in the user's data folder so
// the reminders page has something to show, read-only, while the service can not be reached.
// One file per account: a second account on the same computer never sees the first one's list.
// Written atomically and readable by the user alone; removed at sign-out.
class ReminderCache : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)
    Q_PROPERTY(QDateTime savedAt READ savedAt NOTIFY changed)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)

public:
    explicit ReminderCache(QObject *parent = nullptr);

    // <user data folder>/reminders-<hash of the account>.json; empty for an unknown account.
    static QString filePath(const QString &account);
    // The single file of earlier versions, whose account is unknown.
    static QString legacyFilePath();

    // The account whose list is kept, "" when none is signed in; reads that account's file.
    // The legacy file is removed: nobody can tell whose list it holds.
    void setAccount(const QString &account);
    QString account() const { return m_account; }
    // A file of its own instead of the account's (tests).
    void setFilePath(const QString &path);
    QString filePath() const { return m_path; }

    QVariantList tasks() const { return m_tasks; }
    QDateTime savedAt() const { return m_savedAt; }
    bool isEmpty() const { return m_tasks.isEmpty(); }

public slots:
    // Stores the list as the latest one; false when the file can not be written or no account
    // is known.
    bool save(const QVariantList &tasks);
    // Reads the stored list; false (and an empty list) when there is none or it is damaged.
    bool load();
    // Removes the file of the current account.
    void clear();

signals:
    void changed();

private:
    QString m_account;
    QString m_path;
    QVariantList m_tasks;
    QDateTime m_savedAt;
};

} // namespace tavlo::ui::tasks
