#pragma once

#include <QObject>
#include <QString>

namespace tavlo::web::url {

// Turns service paths (relative, without a leading "/") into full URLs of the Tavlo web service.
//
// The base URL is built in (TAVLO_DEFAULT_SERVICE_URL, from the CMake cache variable
// TAVLO_SERVICE_URL). The environment variable TAVLO_SERVICE_URL overrides it for development,
// demos and tests; the override must be https, or plain http on a loopback host only.
class UrlManager : public QObject
{
    Q_OBJECT
public:
    explicit UrlManager(QObject *parent = nullptr);

    QString getBaseUrl() const;
    // Plain concatenation: nothing is added, removed or encoded.
    QString getUrl(const QString &path) const;
    QString getTokenUrl() const;

    // The base URL to use for the given built-in value and override (empty: none). A rejected
    // override yields the built-in value and, when reason is given, says why.
    static QString resolveBaseUrl(const QString &builtIn, const QString &override, QString *reason = nullptr);

private:
    QString m_baseUrl;
};

} // namespace tavlo::web::url
