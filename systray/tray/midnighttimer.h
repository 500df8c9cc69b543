#pragma once

#include <QDate>
#include <QObject>

class QTimer;

namespace tavlo::tray {

// Fires once at each local midnight while the program runs, so that date texts and the
// birthday check follow the calendar. One single-shot timer, woken at least once an hour.
class MidnightTimer : public QObject
{
    Q_OBJECT

public:
    explicit MidnightTimer(QObject *parent = nullptr);

    void start();
    void stop();
    bool isActive() const;
    // Milliseconds from now until the next local midnight (at least 1).
    static qint64 msecsToNextMidnight();

signals:
    void midnight();

private slots:
    void onTimeout();

private:
    void arm();

    QTimer *m_timer = nullptr;
    QDate m_lastDate;
};

} // namespace tavlo::tray
