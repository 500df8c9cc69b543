#pragma once

#include <QList>
#include <QObject>
#include <QPair>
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

    // Action key and its label, in the order shown.
    using Actions = QList<QPair<QString, QString>>;

    virtual void notify(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
                        int nMillisecondsTimeout) = 0;
    // True when the messages can carry buttons of their own (see notifyWithActions()).
    virtual bool supportsActions() { return false; }
    // A message with buttons; a choice is reported as actionInvoked(tag, key). Without support,
    // the plain message.
    virtual void notifyWithActions(const QString &strTitle, const QString &strText,
                                   QSystemTrayIcon::MessageIcon icon, int nMillisecondsTimeout,
                                   const QString &strTag, const Actions &actions);

signals:
    // The user clicked one of this notifier's messages.
    void clicked();
    void actionInvoked(const QString &strTag, const QString &strAction);
};

} // namespace tavlo::tray
