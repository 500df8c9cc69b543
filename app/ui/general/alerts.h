#pragma once

#include <QObject>
#include <QString>

namespace tavlo::ui::general {

// Relays error texts from the C++ side (and from QML pages) to the main window.
class Alerts : public QObject
{
    Q_OBJECT
public:
    explicit Alerts(QObject *parent = nullptr);

signals:
    void showError(QString strMessage);

public slots:
    void showErrorMessage(QString strMessage);
};

} // namespace tavlo::ui::general
