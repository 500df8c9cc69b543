#pragma once

#include "secretstore.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

class QNetworkReply;

namespace tavlo::settings {

// The online settings document as the profile takes it; every field holds its default when
// the document lacks it or gives it another type.
struct OnlineSettings
{
    QString name;
    QDateTime birthday;
    bool showBirthVariants = false;
    bool celebrateBirthday = false;
    bool autoStart = false;
    // False when the body is not a settings document at all (HTML, cut short, another shape);
    // such an answer must not be applied.
    bool valid = false;

    static OnlineSettings fromJson(const QByteArray &body);
};

// The per-user local settings store shared by both programs, and the client of the online
// settings document. The two token keys are kept protected (see SecretStore). Both programs
// build the same class: setOnlineValue and getQint64Value exist in both.
class SettingsManager : public QObject
{
    Q_OBJECT
public:
    explicit SettingsManager(QObject *parent = nullptr);

    void successfulOnlineSettingsFunctor(QNetworkReply *reply, int status);
    void failedOnlineSettingsFunctor(QNetworkReply *reply, int status);
    // Sets the program's user profile from the reply body. False, with the profile untouched,
    // when the body is not a settings document; the caller shows invalidDocumentText().
    bool applyOnlineSettings(QNetworkReply *reply);
    bool applyOnlineSettings(const QByteArray &body);
    // What the user is told when the service's answer was not a settings document.
    static QString invalidDocumentText();

    static bool isSecretKey(const QString &strKey);
    // Service path of the settings document, relative to the base URL.
    static QString onlineSettingsPath();

signals:
    void onlineSettingsUpdated(bool result, QString newSettings);

public slots:
    void setOnlineValue(QString strJson);
    void getOnlineSettings();

    void setValue(QString strKey, QVariant value);
    QString getStringValue(QString strKey, QString strDefaultValue = QString());
    int getIntValue(QString strKey, int nDefaultValue = 0);
    qlonglong getQint64Value(QString strKey, qlonglong nDefaultValue = 0);
    void removeValue(QString strKey);

private:
    QSettings m_settings;
    SecretStore m_secrets;
};

} // namespace tavlo::settings
