#pragma once

#include "tray/notifier.h"

#include <QHash>
#include <QSet>

namespace tavlo::tray {

// Desktop notifications over D-Bus (org.freedesktop.Notifications), for desktops without a
// notification area. A click on one of our notifications is reported as clicked().
class DBusNotifier : public Notifier
{
    Q_OBJECT

public:
    static const char Service[];
    static const char Path[];
    static const char Interface[];
    // The action the notification server invokes when the notification body is clicked.
    static const char DefaultAction[];

    explicit DBusNotifier(QObject *parent = nullptr);

    void notify(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
                int nMillisecondsTimeout) override;
    // Whether the server advertised "actions"; asked once, at construction.
    bool supportsActions() override;
    void notifyWithActions(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
                           int nMillisecondsTimeout, const QString &strTag, const Actions &actions) override;

private slots:
    void onActionInvoked(uint nId, const QString &strAction);
    void onNotificationClosed(uint nId, uint nReason);

private:
    void send(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
              int nMillisecondsTimeout, const QString &strTag, const Actions &actions);

    // Ids of our notifications still open, with their tags; the signals are broadcast to every
    // client.
    QSet<uint> m_openIds;
    QHash<uint, QString> m_tags;
    bool m_actions = false;
    bool m_capabilitiesKnown = false;
};

} // namespace tavlo::tray
