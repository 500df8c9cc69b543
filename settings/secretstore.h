#pragma once

#include <QHash>
#include <QString>
#include <functional>

class QObject;

namespace tavlo::settings {

// Keeps secret settings values out of the settings file. The file holds a marker in their
// place: on Windows the value encrypted for the current user (DPAPI), on Linux a reference to
// the freedesktop Secret Service entry (libsecret). Where no protection is available the value
// is kept in memory for this run only, never in clear on disk.
//
// The Secret Service may put up a prompt (a locked or new keyring) that waits for the user. The
// asynchronous calls run it on a worker thread of their own, one request at a time, and answer on
// the caller's thread, so no window stops while a prompt is open.
class SecretStore
{
public:
    // key -> value; a null value stands for "nothing stored".
    using Values = QHash<QString, QString>;
    using ValuesCallback = std::function<void(const Values &)>;

    // storeId names the settings store the secrets belong to (its file name), so that every
    // program using that store finds the same entries.
    explicit SecretStore(const QString &storeId);

    // Protects secret and returns what the settings file holds in its place. The calls below
    // block while the Secret Service asks the user (for callers without a window); they run in
    // order with the asynchronous requests.
    QString protect(const QString &key, const QString &secret) const;
    // The secret behind a value that protect() returned; a value not in protected form was
    // written in clear by an older version and is returned as it is. Missing: defaultValue.
    QString unprotect(const QString &key, const QString &stored, const QString &defaultValue) const;
    // Forgets the secret of key wherever it is kept.
    void remove(const QString &key) const;

    // protect() for every value in one request: a refused or failed prompt is not asked again
    // for the next value. done gets the markers, on context's thread, unless context is gone.
    void protectAll(const Values &secrets, QObject *context, const ValuesCallback &done) const;
    // unprotect() for every key -> stored marker; a missing secret comes back null.
    void unprotectAll(const Values &stored, QObject *context, const ValuesCallback &done) const;

    static bool isProtected(const QString &stored);
    // What the file holds while a request for the value runs.
    static QString pendingMarker();
    // Lets queued requests end before the program does.
    static void waitForRequests(int milliseconds);
    // A session bus is there to ask; without one nothing is started to provide it.
    static bool secretServiceReachable();
    // How long one request waits for a prompt before it gives up (the fallback then applies).
    static void setPromptTimeout(int milliseconds);

private:
    QString m_storeId;
};

} // namespace tavlo::settings
