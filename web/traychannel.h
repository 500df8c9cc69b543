#pragma once

#include <QByteArray>
#include <QString>

namespace tavlo::web {

// The tray companion's local channel as both programs know it: where it listens, and the one
// line the window sends on it after its reminders changed, so the tray asks again at once.
class TrayChannel
{
public:
    static constexpr quint16 DefaultPort = 38585;
    static const char RemindersChangedEvent[];

    TrayChannel() = delete;

    // A socket in the user's runtime folder (a named pipe on Windows) that goes with the port.
    static QString localName(quint16 nPort = DefaultPort);
    // {"event":"reminders_changed"} and a line end.
    static QByteArray remindersChangedLine();
    // Sends the line after the tray's greeting, without waiting for it here; nothing happens when
    // no tray listens.
    static void sendRemindersChanged(const QString &strName = localName());
};

} // namespace tavlo::web
