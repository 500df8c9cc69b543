#include "tray/notifier.h"

namespace tavlo::tray {

Notifier::Notifier(QObject *parent)
    : QObject(parent)
{
}

Notifier::~Notifier() = default;

void Notifier::notifyWithActions(const QString &strTitle, const QString &strText,
                                 QSystemTrayIcon::MessageIcon icon, int nMillisecondsTimeout, const QString &,
                                 const Actions &)
{
    notify(strTitle, strText, icon, nMillisecondsTimeout);
}

} // namespace tavlo::tray
