/*
 * Tests the entry that starts the tray with the user's session: the desktop entry file written,
 * rewritten and removed through AutoStart, and the quoted command text for the Windows Run key.
 * initTestCase first moves the user's files under m_home, and entryPath and execLine read the
 * results from there. One test calls apply directly, another goes through Tavlo's onLoginResult to
 * show when the stored preference takes effect. The entry file outlives a test function, so the
 * tests that depend on it set its state themselves.
 */
#include "tavlo.h"
#include "traytestsupport.h"
#include "user/autostart.h"
#include "user/userdetails.h"
#include "user/windowsrunkey.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using tavlo::user::AutoStart;
using tavlo::user::WindowsRunKey;

class AutoStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void execArgument_data();
    void execArgument();
    void entryWrittenAndRemoved();
    void signInAppliesPreference_data();
    void signInAppliesPreference();
    void windowsRunValueData();

private:
    QTemporaryDir m_home;
    QString entryPath() const { return m_home.path() + QStringLiteral("/autostart/tavlo-systray.desktop"); }
    QString execLine() const;
};

void AutoStartTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    tavlo::test::isolateTrayUserFiles(m_home.path());
    // Guards the tests below: if AutoStart resolved another folder, they would write to and delete
    // from the real user's autostart folder. A failure in initTestCase keeps them from running.
    QCOMPARE(AutoStart::desktopEntryPath(), entryPath());
}

QString AutoStartTest::execLine() const
{
    QFile file(entryPath());
    // An unreadable or missing file gives a null string, just like a file without an Exec line, so
    // a comparison with an expected line fails in both cases.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            return line;
    }
    return QString();
}

void AutoStartTest::execArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Expected texts as they stand in the file: the quoting rule of Exec, then the string escapes.
    QTest::newRow("plain") << "/usr/bin/tavlo-systray"
                           << R"("/usr/bin/tavlo-systray")";
    QTest::newRow("blanks") << "/opt/My Apps/Tavlo/tavlo-systray"
                            << R"("/opt/My Apps/Tavlo/tavlo-systray")";
    // Two layers: the quoting puts one backslash before $ and the backtick, then the string escape
    // doubles it, so a$b stands as a\\$b in the file.
    QTest::newRow("dollar and backtick") << "/opt/a$b`c/tray"
                                         << R"("/opt/a\\$b\\`c/tray")";
    QTest::newRow("double quote") << "/opt/say \"hi\"/tray"
                                  << R"("/opt/say \\"hi\\"/tray")";
    // One backslash in the path becomes two by the quoting and four by the string escape.
    QTest::newRow("backslash") << "/opt/back\\slash/tray"
                               << R"("/opt/back\\\\slash/tray")";
    // A single % would begin a field code such as %f, so a literal one is doubled.
    QTest::newRow("percent") << "/opt/100%/tray"
                             << R"("/opt/100%%/tray")";
    QTest::newRow("persian") << "/home/کاربر/tray"
                             << R"("/home/کاربر/tray")";
}

void AutoStartTest::execArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(AutoStart::execArgument(path), expected);
}

void AutoStartTest::entryWrittenAndRemoved()
{
    QVERIFY(AutoStart::apply(true, QStringLiteral("/opt/My Apps/tavlo-systray")));
    QFile file(entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Blank lines are dropped, so value(0) is the first line with text; on an empty file it gives
    // an empty string instead of reading out of range.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    // Comparing the whole filtered list also proves that there is exactly one Exec line.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Exec="))),
             QStringList{QStringLiteral("Exec=\"/opt/My Apps/tavlo-systray\"")});

    // A start from another folder rewrites the entry.
    QVERIFY(AutoStart::apply(true, QStringLiteral("/usr/local/bin/tavlo-systray")));
    QCOMPARE(execLine(), QStringLiteral("Exec=\"/usr/local/bin/tavlo-systray\""));

    QVERIFY(AutoStart::apply(false, QString()));
    QVERIFY(!QFile::exists(entryPath()));
    // Already absent: no error.
    QVERIFY(AutoStart::apply(false, QString()));
}

void AutoStartTest::signInAppliesPreference_data()
{
    QTest::addColumn<bool>("entryBefore");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("entryAfter");

    // Columns in order: entry on disk before, stored preference, sign-in result, entry expected
    // after.
    QTest::newRow("on, none before") << false << true << true << true;
    QTest::newRow("off, one before") << true << false << true << false;
    QTest::newRow("off, none before") << false << false << true << false;
    // The preference says off, yet the entry stays, because a failed sign-in must not apply it.
    QTest::newRow("failed sign-in leaves it") << true << false << false << true;
}

void AutoStartTest::signInAppliesPreference()
{
    QFETCH(bool, entryBefore);
    QFETCH(bool, autoStart);
    QFETCH(bool, result);
    QFETCH(bool, entryAfter);

    // Rows share one m_home, so this also clears what the row before left behind.
    QVERIFY(AutoStart::apply(entryBefore, QStringLiteral("/old/place/tavlo-systray")));
    auto app = tavlo::test::makeTavlo(nullptr);
    app->getUserDetails()->setAutoStart(autoStart);
    app->onLoginResult(result, QString());
    QCOMPARE(app->getIsLoggedIn(), result);
    QCOMPARE(QFile::exists(entryPath()), entryAfter);
    // After a failed sign-in the entry still has the old path, so it is not compared. The expected
    // text goes through execArgument because the path of the test program may hold characters that
    // need escaping.
    if (entryAfter && result)
        QCOMPARE(execLine(),
                 QStringLiteral("Exec=") + AutoStart::execArgument(QCoreApplication::applicationFilePath()));
}

void AutoStartTest::windowsRunValueData()
{
    // Slashes turn into backslashes, and the quotes are there even without a blank in the path.
    QCOMPARE(WindowsRunKey::quotedCommand(L"C:/Apps/tray.exe"), std::wstring(L"\"C:\\Apps\\tray.exe\""));
    QCOMPARE(WindowsRunKey::quotedCommand(L"D:/Program Files/Tavlo/tavlo-systray.exe"),
             std::wstring(L"\"D:\\Program Files\\Tavlo\\tavlo-systray.exe\""));
    QCOMPARE(std::wstring(WindowsRunKey::ValueName), std::wstring(L"TavloSysTray"));
}

QTEST_GUILESS_MAIN(AutoStartTest)
#include "tst_autostart.moc"
