// libsecret's GLib headers use "signals" as an identifier, so they come before any Qt header.
#if defined(Q_OS_LINUX) || defined(__linux__)
#define TAVLO_SECRET_SERVICE 1
#include <libsecret/secret.h>
#endif

#include "secretstore.h"

#include <QDebug>
#include <QHash>

#ifdef Q_OS_WIN
#include "dpapi.h"

#include <QByteArray>
#endif

namespace tavlo::settings {

namespace {

const QString ProtectedPrefix = QStringLiteral("protected:");
const QString SessionMarker = QStringLiteral("protected:session");
#ifdef TAVLO_SECRET_SERVICE
const QString SecretServiceMarker = QStringLiteral("protected:secret-service");
#endif
#ifdef Q_OS_WIN
const QString DpapiPrefix = QStringLiteral("protected:dpapi:");
#endif

// Secrets that could not be protected: they live for this run only.
QHash<QString, QString> &sessionSecrets()
{
    static QHash<QString, QString> secrets;
    return secrets;
}

QString sessionId(const QString &storeId, const QString &key)
{
    return storeId + QLatin1Char('\n') + key;
}

void warnOnceUnprotected()
{
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    qWarning() << Q_FUNC_INFO
               << ": No secure storage is available; the sign-in token is kept for this run only.";
}

#ifdef TAVLO_SECRET_SERVICE
const SecretSchema *schema()
{
    static const SecretSchema s = {"app.oakline.Tavlo",
                                   SECRET_SCHEMA_NONE,
                                   {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

bool secretServiceStore(const QString &storeId, const QString &key, const QString &secret)
{
    GError *error = nullptr;
    const QByteArray store = storeId.toUtf8();
    const QByteArray name = key.toUtf8();
    const QByteArray label = QByteArrayLiteral("Tavlo ") + name;
    const QByteArray value = secret.toUtf8();
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   value.constData(), nullptr, &error, "store",
                                                   store.constData(), "key", name.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

bool secretServiceLookup(const QString &storeId, const QString &key, QString *secret)
{
    GError *error = nullptr;
    const QByteArray store = storeId.toUtf8();
    const QByteArray name = key.toUtf8();
    gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "store", store.constData(), "key",
                                               name.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!value)
        return false;
    *secret = QString::fromUtf8(value);
    secret_password_free(value);
    return true;
}

void secretServiceClear(const QString &storeId, const QString &key)
{
    GError *error = nullptr;
    const QByteArray store = storeId.toUtf8();
    const QByteArray name = key.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "store", store.constData(), "key", name.constData(),
                               nullptr);
    if (error)
        g_error_free(error);
}
#endif

} // namespace

SecretStore::SecretStore(const QString &storeId)
    : m_storeId(storeId)
{
}

bool SecretStore::isProtected(const QString &stored)
{
    return stored.startsWith(ProtectedPrefix);
}

QString SecretStore::protect(const QString &key, const QString &secret) const
{
    sessionSecrets().remove(sessionId(m_storeId, key));
#ifdef TAVLO_SECRET_SERVICE
    if (secretServiceStore(m_storeId, key, secret))
        return SecretServiceMarker;
#endif
#ifdef Q_OS_WIN
    std::string blob;
    if (dpapi::protect(secret.toStdString(), blob))
        return DpapiPrefix + QString::fromLatin1(QByteArray::fromStdString(blob).toBase64());
#endif
    warnOnceUnprotected();
    sessionSecrets().insert(sessionId(m_storeId, key), secret);
    return SessionMarker;
}

QString SecretStore::unprotect(const QString &key, const QString &stored, const QString &defaultValue) const
{
    if (!isProtected(stored))
        return stored;
    if (stored == SessionMarker)
        return sessionSecrets().value(sessionId(m_storeId, key), defaultValue);
#ifdef TAVLO_SECRET_SERVICE
    if (stored == SecretServiceMarker) {
        QString secret;
        return secretServiceLookup(m_storeId, key, &secret) ? secret : defaultValue;
    }
#endif
#ifdef Q_OS_WIN
    if (stored.startsWith(DpapiPrefix)) {
        const QByteArray blob = QByteArray::fromBase64(stored.mid(DpapiPrefix.size()).toLatin1());
        std::string plain;
        if (dpapi::unprotect(blob.toStdString(), plain))
            return QString::fromStdString(plain);
    }
#endif
    return defaultValue;
}

void SecretStore::remove(const QString &key) const
{
    sessionSecrets().remove(sessionId(m_storeId, key));
#ifdef TAVLO_SECRET_SERVICE
    secretServiceClear(m_storeId, key);
#endif
}

} // namespace tavlo::settings
