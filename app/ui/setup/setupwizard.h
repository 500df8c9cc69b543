#pragma once

#include <QObject>

namespace tavlo::ui::setup {

// Tells the main window that the signed-in user has no online settings yet.
class SetupWizard : public QObject
{
    Q_OBJECT
public:
    explicit SetupWizard(QObject *parent = nullptr);

signals:
    void initSetupWizard();
};

} // namespace tavlo::ui::setup
