/*
 * Picks the service's base URL once, at construction, and builds full URLs by appending paths to
 * it. resolveBaseUrl() checks the environment override and falls back to the built-in value when
 * it is refused; the result stays fixed for the object's life.
 */
#include "urlmanager.h"

#include <QDebug>
#include <QHostAddress>
#include <QUrl>

#ifndef TAVLO_DEFAULT_SERVICE_URL
#error "TAVLO_DEFAULT_SERVICE_URL must be defined by the build"
#endif

namespace tavlo::web::url {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

UrlManager::UrlManager(QObject *parent)
    : QObject(parent)
{
    const QString override = qEnvironmentVariable("TAVLO_SERVICE_URL");
    QString reason;
    m_baseUrl = resolveBaseUrl(QStringLiteral(TAVLO_DEFAULT_SERVICE_URL), override, &reason);
    if (!reason.isEmpty())
        qWarning() << Q_FUNC_INFO << ": Ignoring TAVLO_SERVICE_URL:" << reason;
    else if (!override.isEmpty())
        qInfo() << Q_FUNC_INFO << ": Using the service URL from TAVLO_SERVICE_URL:" << m_baseUrl;
}

QString UrlManager::resolveBaseUrl(const QString &builtIn, const QString &override, QString *reason)
{
    // The built-in value is returned unchecked and unchanged, so it must already end in "/".
    if (override.isEmpty())
        return builtIn;

    auto reject = [&](const QString &why) {
        if (reason)
            *reason = why;
        return builtIn;
    };

    const QUrl url(override, QUrl::StrictMode);
    // The host test catches text that parses as a URL but is not one: "localhost:8080" is read as
    // scheme "localhost" with path "8080".
    if (!url.isValid() || url.host().isEmpty())
        return reject(QStringLiteral("not a valid absolute URL"));
    // Paths are appended to the end of the base, so after a query or fragment they would become
    // part of it.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return reject(QStringLiteral("user information, query and fragment are not allowed"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(url.host()))
            return reject(QStringLiteral("plain http is accepted for a loopback host only"));
    } else if (scheme != QLatin1String("https")) {
        return reject(QStringLiteral("the scheme must be https"));
    }

    QString base = url.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString UrlManager::getBaseUrl() const
{
    return m_baseUrl;
}

QString UrlManager::getUrl(const QString &path) const
{
    return getBaseUrl() + path;
}

QString UrlManager::getTokenUrl() const
{
    return getUrl(QStringLiteral("user/fa/oauth2/access/token.json"));
}

} // namespace tavlo::web::url
