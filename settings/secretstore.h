#pragma once

#include <QString>

namespace tavlo::settings {

// Keeps secret settings values out of the settings file. The file holds a marker in their
// place: on Windows the value encrypted for the current user (DPAPI), on Linux a reference to
// the freedesktop Secret Service entry (libsecret). Where no protection is available the value
// is kept in memory for this run only, never in clear on disk.
class SecretStore
{
public:
    // storeId names the settings store the secrets belong to (its file name), so that every
    // program using that store finds the same entries.
    explicit SecretStore(const QString &storeId);

    // Protects secret and returns what the settings file holds in its place.
    QString protect(const QString &key, const QString &secret) const;
    // The secret behind a value that protect() returned; a value not in protected form was
    // written in clear by an older version and is returned as it is. Missing: defaultValue.
    QString unprotect(const QString &key, const QString &stored, const QString &defaultValue) const;
    // Forgets the secret of key wherever it is kept.
    void remove(const QString &key) const;

    static bool isProtected(const QString &stored);

private:
    QString m_storeId;
};

} // namespace tavlo::settings
