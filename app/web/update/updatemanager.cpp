/*
 * Asks the service whether a newer version than the running one exists and emits updateAvailable
 * if so. checkForUpdate takes its path from pathFor and passes the answer's body to
 * answerSaysUpdate; otherwise nothing is emitted.
 */
#include "updatemanager.h"

#include "tavlo.h"
#include "web/applicationregistry.h"
#include "web/url/urlmanager.h"
#include "web/webaccessmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

namespace tavlo::web::update {

namespace {
// The answer is one small flag; anything near this size is not an answer.
constexpr qint64 AnswerLimit = 64 * 1024;
} // namespace

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
{
}

QString UpdateManager::pathFor(int versionNumber)
{
    return QStringLiteral("apps/fa/check/tavlo/$VERSION.json")
        .replace(QLatin1String("$VERSION"), QString::number(versionNumber));
}

bool UpdateManager::answerSaysUpdate(const QByteArray &body)
{
    // Broken JSON, a missing key and the string "true" all end as false, since each step yields an
    // empty or undefined value rather than an error.
    return QJsonDocument::fromJson(body).object().value(QLatin1String("is_update_available")).toBool(false);
}

void UpdateManager::checkForUpdate()
{
    const ApplicationRegistry *registry = ApplicationRegistry::instance();
    WebAccessManager *manager = registry ? registry->getWebAccessManager() : nullptr;
    const url::UrlManager *urls = registry ? registry->getUrlManager() : nullptr;
    if (!manager || !urls)
        return;
    // The answer arrives later, when this object may be gone; the guarded pointer is then null and
    // the answer is ignored.
    QPointer<UpdateManager> self(this);
    manager->withReplyLimit(AnswerLimit);
    manager->get(
        urls->getUrl(pathFor(Tavlo::AppVersionNumber)),
        [self](QNetworkReply *reply, int) {
            if (self && answerSaysUpdate(reply->readAll()))
                emit self->updateAvailable();
        },
        // Silent: no notice is as good as no update.
        [](QNetworkReply *, int) {});
}

} // namespace tavlo::web::update
