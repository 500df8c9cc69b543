#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tavlo::ui::tasks {

// The last list of reminders the service sent, kept in the user's data folder so the reminders
// page has something to show, read-only, while the service can not be reached. Written
// atomically and readable by the user alone; removed at sign-out.
class ReminderCache : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)
    Q_PROPERTY(QDateTime savedAt READ savedAt NOTIFY changed)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)

public:
    explicit ReminderCache(QObject *parent = nullptr);

    // <user data folder>/reminders-cache.json
    static QString defaultFilePath();
    void setFilePath(const QString &path);
    QString filePath() const { return m_path; }

    QVariantList tasks() const { return m_tasks; }
    QDateTime savedAt() const { return m_savedAt; }
    bool isEmpty() const { return m_tasks.isEmpty(); }

public slots:
    // Stores the list as the latest one; false when the file can not be written.
    bool save(const QVariantList &tasks);
    // Reads the stored list; false (and an empty list) when there is none or it is damaged.
    bool load();
    void clear();

signals:
    void changed();

private:
    QString m_path;
    QVariantList m_tasks;
    QDateTime m_savedAt;
};

} // namespace tavlo::ui::tasks
