#pragma once

#include <QString>

namespace tavlo::user {

// Starts the tray program at the user's logon, or stops doing so: the Run value on Windows,
// a freedesktop autostart entry elsewhere.
class AutoStart
{
public:
    AutoStart() = delete;

    static const char DesktopEntryName[];

    // Registers the executable when bAutoStart is true, removes the registration otherwise.
    // A registration that is already absent is no error.
    static bool apply(bool bAutoStart, const QString &strExecutablePath);

    // "$XDG_CONFIG_HOME/autostart/tavlo-systray.desktop"
    static QString desktopEntryPath();
    static QString desktopEntryContents(const QString &strExecutablePath);
    // One argument of an Exec line: quoted and escaped as desktop entries require.
    static QString execArgument(const QString &strArgument);
};

} // namespace tavlo::user
