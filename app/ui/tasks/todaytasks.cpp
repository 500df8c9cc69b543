#include "todaytasks.h"

#include "web/applicationregistry.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

namespace tavlo::ui::tasks {

namespace {

const QString JsonType = QStringLiteral("application/json");

struct Service
{
    web::WebAccessManager *manager = nullptr;
    const web::url::UrlManager *urls = nullptr;

    static Service get()
    {
        const ApplicationRegistry *registry = ApplicationRegistry::instance();
        if (!registry)
            return {};
        return {registry->getWebAccessManager(), registry->getUrlManager()};
    }
    bool ok() const { return manager && urls; }
};

QString itemPath(int id)
{
    return QStringLiteral("apps/fa/tavlo-v4/tasks/%ID.json")
        .replace(QLatin1String("%ID"), QString::number(id));
}

int headerNumber(QNetworkReply *reply, const char *name)
{
    return reply->rawHeader(name).trimmed().toInt();
}

// Only a whole JSON number is an id; text, fractions and a missing id read as 0.
int idOf(const QVariant &record)
{
    return QJsonValue::fromVariant(record.toMap().value(QStringLiteral("id"))).toInt();
}

} // namespace

TodayTasks::TodayTasks(QObject *parent)
    : QObject(parent)
{
}

QString TodayTasks::taskBody(const QString &strTitle, const QString &strDescription, int triggerDate,
                             const QString &strTriggerTime)
{
    const QString description = strDescription.trimmed();
    QJsonObject body;
    body.insert(QStringLiteral("title"), strTitle);
    body.insert(QStringLiteral("description"),
                description.isEmpty() ? QJsonValue() : QJsonValue(description));
    body.insert(QStringLiteral("trigger_date"), triggerDate == -1 ? QJsonValue() : QJsonValue(triggerDate));
    body.insert(QStringLiteral("trigger_time"),
                strTriggerTime.trimmed().isEmpty() ? QJsonValue() : QJsonValue(strTriggerTime));
    return QString::fromUtf8(QJsonDocument(body).toJson());
}

void TodayTasks::reload(int page)
{
    list(page, true);
}

void TodayTasks::append(int page)
{
    list(page, false);
}

void TodayTasks::list(int page, bool replace)
{
    const Service service = Service::get();
    if (!service.ok())
        return;
    const QString path = QStringLiteral("apps/fa/tavlo-v4/tasks.json?page=%PAGE")
                             .replace(QLatin1String("%PAGE"), QString::number(page));
    QPointer<TodayTasks> self(this);
    service.manager->withAuthenticationHeader()->get(
        service.urls->getUrl(path),
        [self, replace](QNetworkReply *reply, int) {
            if (!self)
                return;
            const QVariantList records = QJsonDocument::fromJson(reply->readAll()).array().toVariantList();
            if (replace)
                self->tasks = records;
            else
                self->tasks.append(records);
            self->pageCount = headerNumber(reply, "X-Pagination-Page-Count");
            self->currentPage = headerNumber(reply, "X-Pagination-Current-Page");
            emit self->tasksChanged(self->tasks);
            emit self->paginationChanged(self->pageCount, self->currentPage);
        },
        [self, page](QNetworkReply *, int status) {
            if (self)
                emit self->listTasksFailed(page, status);
        });
}

QVariantList TodayTasks::getTasks() const
{
    return tasks;
}

void TodayTasks::createTask(QString strTitle, QString strDescription, int triggerDate, QString strTriggerTime)
{
    const Service service = Service::get();
    if (!service.ok()) {
        emit createTaskResult(false);
        return;
    }
    QPointer<TodayTasks> self(this);
    service.manager->withAuthenticationHeader()->post(
        service.urls->getUrl(QStringLiteral("apps/fa/tavlo-v4/tasks.json")),
        taskBody(strTitle, strDescription, triggerDate, strTriggerTime),
        [self](QNetworkReply *reply, int) {
            if (!self)
                return;
            self->tasks.prepend(QJsonDocument::fromJson(reply->readAll()).object().toVariantMap());
            emit self->tasksChanged(self->tasks);
            emit self->createTaskResult(true);
        },
        [self](QNetworkReply *, int) {
            if (self)
                emit self->createTaskResult(false);
        },
        JsonType);
}

void TodayTasks::editTask(int id, QString strTitle, QString strDescription, int triggerDate,
                          QString strTriggerTime)
{
    const Service service = Service::get();
    if (!service.ok()) {
        emit editTaskResult(id, false);
        return;
    }
    QPointer<TodayTasks> self(this);
    service.manager->withAuthenticationHeader()->put(
        service.urls->getUrl(itemPath(id)), taskBody(strTitle, strDescription, triggerDate, strTriggerTime),
        [self, id](QNetworkReply *reply, int) {
            if (!self)
                return;
            const QVariantMap record = QJsonDocument::fromJson(reply->readAll()).object().toVariantMap();
            for (QVariant &existing : self->tasks) {
                if (idOf(existing) == id) {
                    existing = record;
                    break;
                }
            }
            emit self->tasksChanged(self->tasks);
            emit self->editTaskResult(id, true);
        },
        [self, id](QNetworkReply *, int) {
            if (self)
                emit self->editTaskResult(id, false);
        },
        JsonType);
}

void TodayTasks::deleteTask(int id)
{
    const Service service = Service::get();
    if (!service.ok()) {
        emit deleteTaskResult(id, false);
        return;
    }
    QPointer<TodayTasks> self(this);
    service.manager->withAuthenticationHeader()->deleteResource(
        service.urls->getUrl(itemPath(id)),
        [self, id](QNetworkReply *, int) {
            if (!self)
                return;
            for (int i = 0; i < self->tasks.size(); ++i) {
                if (idOf(self->tasks.at(i)) == id) {
                    self->tasks.removeAt(i);
                    break;
                }
            }
            emit self->tasksChanged(self->tasks);
            emit self->deleteTaskResult(id, true);
        },
        [self, id](QNetworkReply *, int) {
            if (self)
                emit self->deleteTaskResult(id, false);
        });
}

int TodayTasks::getPageCount() const
{
    return pageCount;
}

int TodayTasks::getCurrentPage() const
{
    return currentPage;
}

} // namespace tavlo::ui::tasks
