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
    static const char SettingsChangedEvent[];

    TrayChannel() = delete;

    // A socket in the user's runtime folder (a named pipe on Windows) that goes with the port.
    static QString localName(quint16 nPort = DefaultPort);
    // {"event":"reminders_changed"} and a line end.
    static QByteArray remindersChangedLine();
    // {"event":"<event>"} and a line end.
    static QByteArray eventLine(const char *event);
    // Sends the line after the tray's greeting, without waiting for it here; nothing happens when
    // no tray listens.
    static void sendRemindersChanged(const QString &strName = localName());
    // The same for a saved settings document: a tray still waiting for the profile signs in now.
    static void sendSettingsChanged(const QString &strName = localName());
};

} // namespace tavlo::web
