/*
 * Turns the start at logon on or off by writing or removing one per-user registration. On Windows
 * apply goes through WindowsRunKey; elsewhere it writes a desktop entry below the user's
 * configuration folder, with the program path quoted and escaped by execArgument. The result tells
 * whether the registration is now as asked.
 */
#include "user/autostart.h"

#include "user/windowsrunkey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tavlo::user {

// Writing and removing both find the entry by this name; after a rename, an entry under the old
// name would stay behind.
const char AutoStart::DesktopEntryName[] = "tavlo-systray.desktop";

bool AutoStart::apply(bool bAutoStart, const QString &strExecutablePath)
{
#ifdef _WIN32
    if (bAutoStart)
        return WindowsRunKey::setValue(
            WindowsRunKey::quotedCommand(QDir::toNativeSeparators(strExecutablePath).toStdWString()));
    return WindowsRunKey::removeValue();
#else
    const QString path = desktopEntryPath();
    // QFile::remove fails on a missing file, so absence is tested first.
    if (!bAutoStart)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The bytes go to a temporary file that commit moves into place. A failed write makes commit
    // return false and leaves an earlier entry as it was.
    file.write(desktopEntryContents(strExecutablePath).toUtf8());
    return file.commit();
#endif
}

QString AutoStart::desktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QLatin1String(DesktopEntryName);
}

QString AutoStart::desktopEntryContents(const QString &strExecutablePath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavlo\n"
                          "Name[fa]=تاولو\n"
                          "Comment=Tavlo calendar reminders in the notification area\n"
                          "Exec=") +
           execArgument(strExecutablePath) +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

QString AutoStart::execArgument(const QString &strArgument)
{
    // First the quoting rule of Exec, then the escapes of every string value, then "%%".
    QString quoted = QStringLiteral("\"");
    // The text a$b becomes "a\$b" here, and the loop below doubles the backslash to give "a\\$b".
    // In the other order the added backslash would stay single and be read as a string escape.
    for (QChar c : strArgument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    QString escaped;
    escaped.reserve(quoted.size() + 8);
    for (QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (c == QLatin1Char('%'))
            escaped += QLatin1String("%%");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace tavlo::user
