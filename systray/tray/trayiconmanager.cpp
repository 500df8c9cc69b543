#include "tray/trayiconmanager.h"

#include "date/cjalalidate.h"
#include "settings/settingsmanager.h"
#include "tray/notifier.h"
#ifdef TAVLO_DBUS_NOTIFICATIONS
#include "tray/dbusnotifier.h"
#endif
#include "web/applicationregistry.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QProcess>

namespace tavlo::tray {

namespace {

QString dateEntryText(const date::CJalaliDate *date)
{
    if (!date)
        return QStringLiteral("تاریخ: ");
    return QStringLiteral("تاریخ: ") + date->getCurrentJalaliDayName() + QLatin1Char(' ') +
           date->getCurrentJalaliDate();
}

QString toolTipText(const date::CJalaliDate *date)
{
    return QStringLiteral("تقویم تاولو: ") + (date ? date->getCurrentJalaliDate() : QString());
}

date::CJalaliDate *registryDate()
{
    ApplicationRegistry *registry = ApplicationRegistry::instance();
    return registry ? registry->getJalaliDate() : nullptr;
}

} // namespace

TrayIconManager::TrayIconManager(QObject *parent)
    : QObject(parent)
{
}

TrayIconManager::~TrayIconManager() = default;

void TrayIconManager::initTrayIcon()
{
    const date::CJalaliDate *date = registryDate();

    m_menu = std::make_unique<QMenu>();
    m_dateAction = m_menu->addAction(dateEntryText(date));
    m_menu->addSeparator();
    QAction *runAction = m_menu->addAction(QStringLiteral("اجرای تاولو"));
    connect(runAction, &QAction::triggered, this, &TrayIconManager::runTavlo);
    m_menu->addSeparator();
    QAction *quitAction = m_menu->addAction(QStringLiteral("خروج"));
    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    m_trayIcon = new QSystemTrayIcon(this);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &TrayIconManager::runTavlo);
    m_trayIcon->setContextMenu(m_menu.get());
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/icon.png")));
    m_trayIcon->setToolTip(toolTipText(date));
    m_trayIcon->setVisible(true);
}

void TrayIconManager::refreshDate()
{
    if (!m_trayIcon)
        return;
    const date::CJalaliDate *date = registryDate();
    m_dateAction->setText(dateEntryText(date));
    m_trayIcon->setToolTip(toolTipText(date));
}

void TrayIconManager::setNotifier(Notifier *notifier)
{
    if (m_notifier && m_notifier != notifier)
        m_notifier->deleteLater();
    m_notifier = notifier;
    m_notifierInjected = notifier != nullptr;
    if (notifier) {
        notifier->setParent(this);
        connect(notifier, &Notifier::clicked, this, &TrayIconManager::runTavlo, Qt::UniqueConnection);
    }
}

Notifier *TrayIconManager::notifierForMessages()
{
    if (m_notifierInjected)
        return m_notifier;
    // Checked per message: at logon the panel may show up after the tray program has started.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
#ifdef TAVLO_DBUS_NOTIFICATIONS
    if (!m_notifier) {
        m_notifier = new DBusNotifier(this);
        connect(m_notifier, &Notifier::clicked, this, &TrayIconManager::runTavlo);
    }
#endif
    return m_notifier;
}

void TrayIconManager::showMessage(const QString &strTitle, const QString &strText,
                                  QSystemTrayIcon::MessageIcon icon)
{
    if (!m_trayIcon)
        return;
    if (Notifier *notifier = notifierForMessages())
        notifier->notify(strTitle, strText, icon, MessageDisplayMs);
    else
        m_trayIcon->showMessage(strTitle, strText, icon, MessageDisplayMs);
}

void TrayIconManager::showReminder(const QJsonObject &task)
{
    showMessage(task.value(QStringLiteral("title")).toString(),
                task.value(QStringLiteral("description")).toString(), QSystemTrayIcon::Information);
}

QString TrayIconManager::programFromStoredPath(const QString &strStoredPath)
{
    QString program = strStoredPath.trimmed();
    if (program.size() >= 2 && program.startsWith(QLatin1Char('"')) && program.endsWith(QLatin1Char('"')))
        program = program.mid(1, program.size() - 2);
    return program;
}

void TrayIconManager::runTavlo()
{
    ApplicationRegistry *registry = ApplicationRegistry::instance();
    settings::SettingsManager *settings = registry ? registry->getSettingsManager() : nullptr;
    if (!settings)
        return;
    // The stored text names one program; it is never split into a command line.
    const QString program =
        programFromStoredPath(settings->getStringValue(QStringLiteral("app/tavlo_path"), QString()));
    const QFileInfo info(program);
    if (program.isEmpty() || !info.isFile() || !info.isExecutable()) {
        qWarning() << Q_FUNC_INFO << ": No Tavlo program at the stored path:" << program;
        return;
    }
    if (!QProcess::startDetached(info.absoluteFilePath(), QStringList()))
        qWarning() << Q_FUNC_INFO << ": Failed to start Tavlo:" << program;
}

} // namespace tavlo::tray
