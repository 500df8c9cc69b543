#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tavlo::ui::tasks {

// The user's reminders ("tasks" on the service): the list the reminders page shows, loaded page
// by page, and the create, edit and delete requests. The local list changes only after the
// service has confirmed a change, with the record the service returned.
class TodayTasks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList tasks READ getTasks NOTIFY tasksChanged)
    Q_PROPERTY(int pageCount READ getPageCount NOTIFY paginationChanged)
    Q_PROPERTY(int currentPage READ getCurrentPage NOTIFY paginationChanged)
public:
    explicit TodayTasks(QObject *parent = nullptr);

    // The JSON body of a create or edit request.
    static QString taskBody(const QString &strTitle, const QString &strDescription, int triggerDate,
                            const QString &strTriggerTime);

signals:
    void tasksChanged(QVariantList tasks);
    void deleteTaskResult(int id, bool result);
    void editTaskResult(int id, bool result);
    void createTaskResult(bool result);
    void paginationChanged(int pageCount, int currentPage);
    // A list request (reload or append) failed; status is 0 when no HTTP status arrived. Lets the
    // page close its busy overlay; the list is unchanged.
    void listTasksFailed(int page, int status);

public slots:
    void reload(int page = 1);
    void append(int page = 1);
    QVariantList getTasks() const;
    void deleteTask(int id);
    void editTask(int id, QString strTitle, QString strDescription = QString(), int triggerDate = -1,
                  QString strTriggerTime = QString());
    void createTask(QString strTitle, QString strDescription = QString(), int triggerDate = -1,
                    QString strTriggerTime = QString());
    int getPageCount() const;
    int getCurrentPage() const;

private:
    void list(int page, bool replace);

    QVariantList tasks;
    // Until the first list reply: no page beyond the current one, so the page asks for no more.
    int pageCount = 0;
    int currentPage = 0;
};

} // namespace tavlo::ui::tasks
