#include "tavlo.h"

#include "date/cjalalidate.h"
#include "date/hijridatecalculator.h"
#include "ui/general/alerts.h"
#include "ui/setup/setupwizard.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace tavlo {

namespace {
template<typename T>
void deleteLive(const QPointer<T> &object)
{
    if (object)
        object->deleteLater();
}
} // namespace

Tavlo::Tavlo(QObject *parent)
    : QObject(parent)
{
}

Tavlo::~Tavlo()
{
    deleteLive(m_jalaliDate);
    deleteLive(m_alerts);
    deleteLive(m_setupWizard);
    deleteLive(m_hijriDate);
}

date::CJalaliDate *Tavlo::getJalaliDate() const
{
    return m_jalaliDate;
}

ui::general::Alerts *Tavlo::getAlerts() const
{
    return m_alerts;
}

ui::setup::SetupWizard *Tavlo::getSetupWizard() const
{
    return m_setupWizard;
}

date::HijriDateCalculator *Tavlo::getHijriDateCalculator() const
{
    return m_hijriDate;
}

void Tavlo::initObjects()
{
    m_jalaliDate = new date::CJalaliDate();
    m_alerts = new ui::general::Alerts();
    m_setupWizard = new ui::setup::SetupWizard();
    m_hijriDate = new date::HijriDateCalculator();
}

void Tavlo::start() {}

void Tavlo::end() {}

QString Tavlo::getAppVersion()
{
    return QStringLiteral("4.0.0");
}

int Tavlo::getAppVersionNumber()
{
    return 400;
}

QString Tavlo::trayAppPath()
{
#ifdef Q_OS_WIN
    const QString fileName = QStringLiteral("tavlo-systray.exe");
#else
    const QString fileName = QStringLiteral("tavlo-systray");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}

void Tavlo::startTrayApp()
{
    // The path is the program itself, never a command line: a folder with blanks stays one word.
    // A copy that already runs notices its twin and quits, so starting it again is harmless.
    QProcess::startDetached(trayAppPath(), QStringList());
}

} // namespace tavlo
