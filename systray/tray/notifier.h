#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace tavlo::tray {

// Where the tray's balloons go when they do not go to the icon itself: the desktop's
// notification service, or a recorder in tests.
class Notifier : public QObject
{
    Q_OBJECT

public:
    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    virtual void notify(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
                        int nMillisecondsTimeout) = 0;

signals:
    // The user clicked one of this notifier's messages.
    void clicked();
};

} // namespace tavlo::tray
