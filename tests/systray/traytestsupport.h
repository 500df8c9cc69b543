#pragma once

#include "tavlo.h"
#include "tray/notifier.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

namespace tavlo::test {

// Records the tray's balloons instead of showing them.
class RecordingNotifier : public tray::Notifier
{
    Q_OBJECT

public:
    struct Balloon
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int timeout;
    };

    explicit RecordingNotifier(QObject *parent = nullptr);

    void notify(const QString &strTitle, const QString &strText, QSystemTrayIcon::MessageIcon icon,
                int nMillisecondsTimeout) override;

    QStringList titles() const;
    // Simulates a click on a shown balloon.
    void click() { emit clicked(); }

    QList<Balloon> balloons;

signals:
    void shown();
};

// Keeps every log line of the process (and passes it on), so tests can look for exact texts.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    // Lines that contain text.
    int count(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    // Index of the first line containing text at or after from, or -1.
    int indexOf(const QString &text, int from = 0) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static LogCapture *s_current;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Points the process's settings store and autostart folder at dir (before any settings object
// exists) and sets the programs' organisation and application names.
void isolateTrayUserFiles(const QString &dir);

// Removes what the tray remembered as shown (all accounts).
void forgetShown();

// Stores tokens as the main program does after a sign-in; a null access token removes them.
void storeTokens(const QString &access, const QString &refresh);

// A tray application object as the program builds it, its balloons recorded, its single-instance
// server on an ephemeral port.
std::unique_ptr<Tavlo> makeTavlo(RecordingNotifier **notifier);

} // namespace tavlo::test
