// libsecret's GLib headers use "signals" as an identifier, so they come before any Qt header.
#if defined(Q_OS_LINUX) || defined(__linux__)
#define TAVLO_SECRET_SERVICE 1
#include <libsecret/secret.h>
#endif

#include "secretstore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>

#ifdef Q_OS_WIN
#include "dpapi.h"

#include <QByteArray>
#endif

namespace tavlo::settings {

namespace {

// Each form that protect() returns starts with this, and isProtected() tests nothing else. A new
// marker must keep the prefix, or unprotect() would hand the marker itself back as the secret.
const QString ProtectedPrefix = QStringLiteral("protected:");
const QString SessionMarker = QStringLiteral("protected:session");
#ifdef TAVLO_SECRET_SERVICE
// The same text for every key: the entry is found again by store id and key, so a change to either
// leaves the stored secret out of reach.
const QString SecretServiceMarker = QStringLiteral("protected:secret-service");
#endif
#ifdef Q_OS_WIN
const QString DpapiPrefix = QStringLiteral("protected:dpapi:");
#endif

// Secrets that could not be protected: they live for this run only.
QHash<QString, QString> &sessionSecrets()
{
    // No lock guards this map, so the jobs given to the worker leave it alone. protectAll() fills
    // it from finish, which runs on the context's thread or directly in the caller.
    static QHash<QString, QString> secrets;
    return secrets;
}

QString sessionId(const QString &storeId, const QString &key)
{
    // The newline keeps the two parts apart: joined without it, "ab" with "c" and "a" with "bc"
    // would give the same id.
    return storeId + QLatin1Char('\n') + key;
}

// One notice a run, whichever thread finds out first.
void warnOnceUnprotected(const QString &reason = QString())
{
    static std::atomic<bool> warned{false};
    // exchange() sets the flag and returns its old value in one step, so of two threads arriving
    // together just one logs. The first reason is the one shown; later ones are dropped.
    if (warned.exchange(true))
        return;
    if (reason.isEmpty())
        qWarning() << Q_FUNC_INFO
                   << ": No secure storage is available; the sign-in token is kept for this run only.";
    else
        qWarning() << Q_FUNC_INFO
                   << ": The Secret Service did not answer; the sign-in token is kept for this run only:"
                   << reason;
}

// Two minutes. The blocking calls protect(), unprotect() and remove() pass no cancellable, so the
// limit applies to protectAll() and unprotectAll() alone.
std::atomic<int> g_promptTimeoutMs{120 * 1000};

// One request at a time: a second one waits for the prompt of the first instead of opening its own.
QThreadPool *worker()
{
    static QThreadPool *pool = [] {
        // Not deleted at exit: the destructor of QThreadPool waits for running jobs without a
        // limit, which an open prompt could stretch. waitForRequests() offers a wait with a bound
        // instead.
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1);
        // One thread for the program's life: libsecret keeps its connection to the service.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

// Runs call on the worker and waits for it: in order with the requests already queued there.
template<typename Call>
auto onWorker(Call call) -> decltype(call())
{
    // set_value() is given the result of call, so call must return something; remove() returns
    // true from its lambda for this reason. A job already on the worker must not come through
    // here, as the single thread would wait for itself.
    std::promise<decltype(call())> result;
    auto future = result.get_future();
    worker()->start([&result, &call]() { result.set_value(call()); });
    return future.get();
}

// Runs done(result) on context's thread unless context was destroyed meanwhile.
template<typename Result>
void answer(const QPointer<QObject> &context, const std::function<void(const Result &)> &done,
            const Result &result)
{
    if (!context || !done)
        return;
    QMetaObject::invokeMethod(
        context.data(),
        [context, done, result]() {
            if (context)
                done(result);
        },
        Qt::QueuedConnection);
}

#ifdef TAVLO_SECRET_SERVICE
const SecretSchema *schema()
{
    // The schema name takes part in matching, because SECRET_SCHEMA_NONE does not switch that off.
    // Changing the name or an attribute name would hide the entries already stored. The null name
    // ends the attribute list.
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

using Cancellable = std::shared_ptr<GCancellable>;

Cancellable newCancellable()
{
    // The deleter drops the one reference that g_cancellable_new() returns. The timer and the
    // worker job each hold a copy, so the object lasts until the later of them is finished.
    return Cancellable(g_cancellable_new(), [](GCancellable *c) { g_object_unref(c); });
}

// Gives up a request whose prompt is not answered in time; g_cancellable_cancel is thread-safe.
void cancelAfterTimeout(QObject *context, const Cancellable &cancellable)
{
    // The clock starts when the request is queued, not when the worker reaches it: after 90 s
    // behind another prompt, a 120 s limit leaves 30 s. The timer needs a running event loop on
    // context's thread.
    QTimer::singleShot(g_promptTimeoutMs.load(), context,
                       [cancellable]() { g_cancellable_cancel(cancellable.get()); });
}

void warnFailure(GError *error)
{
    warnOnceUnprotected(error ? QString::fromUtf8(error->message) : QStringLiteral("no answer"));
}

bool secretServiceStore(const QString &storeId, const QString &key, const QString &secret,
                        GCancellable *cancellable = nullptr, GError **failure = nullptr)
{
    GError *error = nullptr;
    const QByteArray store = storeId.toUtf8();
    const QByteArray name = key.toUtf8();
    const QByteArray label = QByteArrayLiteral("Tavlo ") + name;
    const QByteArray value = secret.toUtf8();
    // The byte arrays above are named locals so that their UTF-8 data outlives the call. The
    // attribute names must match schema(), and the final nullptr ends the variable argument list.
    // An entry with the same attributes is replaced.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   value.constData(), cancellable, &error, "store",
                                                   store.constData(), "key", name.constData(), nullptr);
    // With failure given, the error passes to the caller, who must free it; otherwise it is freed
    // here.
    if (error && failure)
        *failure = error;
    else if (error)
        g_error_free(error);
    return ok;
}

bool secretServiceLookup(const QString &storeId, const QString &key, QString *secret,
                         GCancellable *cancellable = nullptr, GError **failure = nullptr)
{
    GError *error = nullptr;
    const QByteArray store = storeId.toUtf8();
    const QByteArray name = key.toUtf8();
    gchar *value = secret_password_lookup_sync(schema(), cancellable, &error, "store", store.constData(),
                                               "key", name.constData(), nullptr);
    if (error && failure)
        *failure = error;
    else if (error)
        g_error_free(error);
    // No value and no error means that there is no such entry. An empty stored secret is still a
    // non-null pointer and counts as found. *secret is written on success only.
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
    // A failed clear is not reported: the caller gets no result to act on.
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
    // An earlier fallback copy goes first, so that an old secret does not stay in memory beside
    // the one stored now. The protections are then tried in order, with memory as the last resort.
    sessionSecrets().remove(sessionId(m_storeId, key));
#ifdef TAVLO_SECRET_SERVICE
    if (secretServiceReachable() && onWorker([&]() { return secretServiceStore(m_storeId, key, secret); }))
        return SecretServiceMarker;
#endif
#ifdef Q_OS_WIN
    std::string blob;
    // The blob is binary, and Base64 makes it plain ASCII that fits in a settings string.
    // unprotect() undoes the steps in reverse.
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
    // The marker can outlast the run that wrote it. In the next run the map starts empty, so the
    // lookup gives defaultValue.
    if (stored == SessionMarker)
        return sessionSecrets().value(sessionId(m_storeId, key), defaultValue);
#ifdef TAVLO_SECRET_SERVICE
    if (stored == SecretServiceMarker) {
        QString secret;
        // The reachability test comes first, so no job is queued without a bus. The lambda can
        // write to secret by reference because onWorker() blocks until it has run.
        const bool found = secretServiceReachable() &&
                           onWorker([&]() { return secretServiceLookup(m_storeId, key, &secret); });
        return found ? secret : defaultValue;
    }
#endif
#ifdef Q_OS_WIN
    if (stored.startsWith(DpapiPrefix)) {
        // Cuts the 16 characters of "protected:dpapi:" and decodes the rest.
        const QByteArray blob = QByteArray::fromBase64(stored.mid(DpapiPrefix.size()).toLatin1());
        std::string plain;
        if (dpapi::unprotect(blob.toStdString(), plain))
            return QString::fromStdString(plain);
    }
#endif
    // Reached by a protected value that this build or user cannot open, such as a Secret Service
    // marker in a build without libsecret.
    return defaultValue;
}

void SecretStore::remove(const QString &key) const
{
    // Memory and service are both cleared, since the fallback may have been used at one time and
    // the service at another. DPAPI data lives in the settings value itself and goes when the
    // caller removes that.
    sessionSecrets().remove(sessionId(m_storeId, key));
#ifdef TAVLO_SECRET_SERVICE
    if (secretServiceReachable())
        onWorker([&]() {
            secretServiceClear(m_storeId, key);
            return true;
        });
#endif
}

QString SecretStore::pendingMarker()
{
#ifdef TAVLO_SECRET_SERVICE
    // A DPAPI blob cannot be named in advance, so Windows builds use the session marker until
    // protectAll() returns the real value.
    if (secretServiceReachable())
        return SecretServiceMarker;
#endif
    return SessionMarker;
}

void SecretStore::waitForRequests(int milliseconds)
{
    // The worker is shared by all stores, so this waits for their requests too. Jobs still running
    // after the time are left running.
    worker()->waitForDone(milliseconds);
}

bool SecretStore::secretServiceReachable()
{
#ifdef TAVLO_SECRET_SERVICE
    // Without an address GLib would launch a bus of its own (dbus-launch) that outlives us.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Looks for the usual socket, for example /run/user/1000/bus. Its existence is enough; no
    // connection is tried.
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
#else
    return false;
#endif
}

void SecretStore::setPromptTimeout(int milliseconds)
{
    // Read when a request is queued, so timers already started keep their old limit.
    g_promptTimeoutMs.store(milliseconds);
}

void SecretStore::protectAll(const Values &secrets, QObject *context, const ValuesCallback &done) const
{
#ifdef Q_OS_WIN
    // The user's own key protects the value without asking anyone: done at once.
    Q_UNUSED(context)
    Values protectedValues;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        protectedValues.insert(it.key(), protect(it.key(), it.value()));
    if (done)
        done(protectedValues);
    return;
#endif
    const QPointer<QObject> target(context);
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        sessionSecrets().remove(sessionId(m_storeId, it.key()));
    // Whatever the Secret Service did not take stays in memory for this run.
    const auto finish = [storeId = m_storeId, secrets, done](const Values &markers) {
        // Keys without a marker are the ones to keep in memory. If the service took a but failed
        // on b, markers holds only a, and b gets the session marker here, so done receives an
        // entry for every secret.
        Values result = markers;
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
            if (result.contains(it.key()))
                continue;
            warnOnceUnprotected();
            sessionSecrets().insert(sessionId(storeId, it.key()), it.value());
            result.insert(it.key(), SessionMarker);
        }
        if (done)
            done(result);
    };
#ifdef TAVLO_SECRET_SERVICE
    // Without a context there is no thread to answer on, so the values go straight to the memory
    // fallback, even with a bus present.
    if (secretServiceReachable() && context) {
        const Cancellable cancellable = newCancellable();
        cancelAfterTimeout(context, cancellable);
        // answer() deduces its type from a std::function, which a bare lambda would not match.
        const ValuesCallback onContext = finish;
        worker()->start([storeId = m_storeId, secrets, cancellable, target, onContext]() {
            Values markers;
            for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
                GError *error = nullptr;
                if (!secretServiceStore(storeId, it.key(), it.value(), cancellable.get(), &error)) {
                    // A dismissed or failed prompt is not put up again for the next value.
                    warnFailure(error);
                    if (error)
                        g_error_free(error);
                    // Values stored before the failure keep their markers; this one and the rest
                    // are left for finish.
                    break;
                }
                markers.insert(it.key(), SecretServiceMarker);
            }
            answer(target, onContext, markers);
        });
        return;
    }
#endif
    Q_UNUSED(target)
    finish(Values());
}

void SecretStore::unprotectAll(const Values &stored, QObject *context, const ValuesCallback &done) const
{
    const QPointer<QObject> target(context);
    Values result;
    // Only these keys need the worker. Session, DPAPI and clear values are resolved in the loop on
    // the caller's thread.
    QStringList asked;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
#ifdef TAVLO_SECRET_SERVICE
        if (it.value() == SecretServiceMarker) {
            asked << it.key();
            continue;
        }
#endif
        result.insert(it.key(), unprotect(it.key(), it.value(), QString()));
    }
#ifdef TAVLO_SECRET_SERVICE
    if (!asked.isEmpty() && secretServiceReachable() && context) {
        const Cancellable cancellable = newCancellable();
        cancelAfterTimeout(context, cancellable);
        worker()->start([storeId = m_storeId, asked, result, cancellable, target, done]() {
            Values values = result;
            // Set by an error, not by a missing entry: a key that is simply absent does not stop
            // the next lookup, while a cancelled or refused one leaves all later keys null.
            bool failed = false;
            for (const QString &key : asked) {
                QString secret;
                GError *error = nullptr;
                if (!failed && secretServiceLookup(storeId, key, &secret, cancellable.get(), &error)) {
                    values.insert(key, secret);
                    continue;
                }
                if (error) {
                    warnFailure(error);
                    g_error_free(error);
                    failed = true;
                }
                values.insert(key, QString());
            }
            answer(target, done, values);
        });
        return;
    }
    // Nobody can be asked, but every key passed in still gets an entry, here a null one.
    for (const QString &key : qAsConst(asked))
        result.insert(key, QString());
#endif
    Q_UNUSED(target)
    if (done)
        done(result);
}

} // namespace tavlo::settings
