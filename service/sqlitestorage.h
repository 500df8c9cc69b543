#pragma once

#include "storage.h"

#include <QSqlDatabase>
#include <mutex>

namespace tavlo::service {

// SQLite through Qt's QSQLITE driver: one connection per thread, WAL journal so readers never
// wait for the writer, and writes serialised by a mutex so that no transaction has to retry.
class SqliteStorage : public Storage
{
public:
    explicit SqliteStorage(const QString &path);
    ~SqliteStorage() override;

    bool open(QString *error) override;

    Status addAccount(const QString &name, const QByteArray &passwordHash, qint64 now) override;
    Status setPassword(const QString &name, const QByteArray &passwordHash) override;
    Status removeAccount(const QString &name) override;
    Status findAccount(const QString &name, Account *account) override;
    Status accountNames(QStringList *names) override;

    Status storeTokens(qint64 accountId, const TokenPair &tokens, qint64 now) override;
    Status accountForAccessToken(const QByteArray &accessHash, qint64 now, qint64 *accountId) override;
    Status rotateRefreshToken(const QByteArray &refreshHash, const TokenPair &tokens, qint64 now,
                              qint64 *accountId) override;

    Status settings(qint64 accountId, QByteArray *document) override;
    Status storeSettings(qint64 accountId, const QByteArray &document, qint64 now) override;

    Status reminderPage(qint64 accountId, int offset, int limit, QVector<Reminder> *page,
                        int *total) override;
    Status addReminder(qint64 accountId, const ReminderFields &fields, qint64 now, Reminder *stored) override;
    Status updateReminder(qint64 accountId, qint64 id, const ReminderFields &fields, qint64 now,
                          Reminder *stored) override;
    Status removeReminder(qint64 accountId, qint64 id) override;
    Status triggeredReminders(qint64 accountId, QVector<Reminder> *reminders) override;

private:
    QSqlDatabase connection();
    bool migrate(QSqlDatabase &db, QString *error);
    // Expired tokens of the account go whenever it gets new ones, so the tables stay small.
    Status purgeExpiredTokens(QSqlDatabase &db, qint64 accountId, qint64 now);
    Status insertTokens(QSqlDatabase &db, qint64 accountId, const TokenPair &tokens);
    Status reminderById(QSqlDatabase &db, qint64 accountId, qint64 id, Reminder *reminder);

    QString m_path;
    QString m_connectionPrefix;
    std::mutex m_writeMutex;
};

} // namespace tavlo::service
