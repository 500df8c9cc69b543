#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace tavlo {

namespace date {
class CJalaliDate;
class HijriDateCalculator;
} // namespace date
namespace ui::general {
class Alerts;
}
namespace ui::setup {
class SetupWizard;
}

// The main program's one application object: creates the long-lived service objects, holds
// them through guarded pointers and hands them out to each other and to QML.
class Tavlo : public QObject
{
    Q_OBJECT
public:
    explicit Tavlo(QObject *parent = nullptr);
    ~Tavlo() override;

    date::CJalaliDate *getJalaliDate() const;
    ui::general::Alerts *getAlerts() const;
    ui::setup::SetupWizard *getSetupWizard() const;
    date::HijriDateCalculator *getHijriDateCalculator() const;

    // File name of the tray companion, next to the main program.
    static QString trayAppPath();

public slots:
    void start();
    void initObjects();
    void end();
    QString getAppVersion();
    int getAppVersionNumber();
    void startTrayApp();

private:
    QPointer<date::CJalaliDate> m_jalaliDate;
    QPointer<ui::general::Alerts> m_alerts;
    QPointer<ui::setup::SetupWizard> m_setupWizard;
    QPointer<date::HijriDateCalculator> m_hijriDate;
};

} // namespace tavlo
