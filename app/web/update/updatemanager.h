#pragma once

#include <QObject>
#include <QString>

namespace tavlo::web::update {

// Asks the service once per start whether a newer version exists. Nothing is downloaded.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    explicit UpdateManager(QObject *parent = nullptr);

    void checkForUpdate();
    // The request path for a version number.
    static QString pathFor(int versionNumber);
    // Only the JSON boolean true counts.
    static bool answerSaysUpdate(const QByteArray &body);

signals:
    void updateAvailable();
};

} // namespace tavlo::web::update
