// The automation hook that the end-to-end test drives the window with: commands against a small
// QML scene, and the local socket it listens on.
#include "automation/automationhook.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tavlo::automation::AutomationHook;

namespace {

// The raw string leaves the backslash in multi for QML to read, so that property holds a real line
// feed. The enabled, disabled and hidden buttons all raise the same counter on root, so a click
// that should have been refused shows up in clicks.
const char Scene[] = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
Item {
    id: root
    objectName: "root"
    property int clicks: 0
    property string multi: "one\ntwo"
    function greet(name) { return "hello " + name }
    function reset() { clicks = 0; return clicks }
    TextField { objectName: "field" }
    Button { objectName: "button"; onClicked: root.clicks++ }
    Button { objectName: "disabledButton"; enabled: false; onClicked: root.clicks++ }
    Item { objectName: "first"; Item { objectName: "twin"; property string tag: "first" } }
    Item { objectName: "second"; Item { objectName: "twin"; property string tag: "second" } }
    Item { objectName: "hidden"; visible: false; Button { objectName: "hiddenButton"; onClicked: root.clicks++ } }
}
)";

} // namespace

class TestAutomationHook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void socketAnswersLineByLineAndIsOwnerOnly();
    void leavesOtherFilesAlone();
    void silentWithoutSocketVariable();

private:
    // Declared before the hook, so that default destruction also removes the hook first.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<AutomationHook> m_hook;
};

// Runs before every test function and every data row, so each row starts with clicks at 0 and an
// empty field.
void TestAutomationHook::init()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->loadData(QByteArray(Scene));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_hook = std::make_unique<AutomationHook>(m_engine.get());
}

void TestAutomationHook::cleanup()
{
    // The hook was built on a raw pointer to the engine, so it goes before the engine does.
    m_hook.reset();
    m_engine.reset();
}

void TestAutomationHook::commands_data()
{
    // The two lists pair up by position, and the commands of one row share a scene, so a later get
    // can check what an earlier command did.
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("answers");

    // One blank ends the property name and the rest is the value, so both blanks in "hello  world"
    // survive. A trailing blank with nothing after it sets an empty text, read back as "ok " with
    // its blank.
    QTest::newRow("set and get keep blanks")
        << QStringList{"set field text hello  world", "get field text", "set field text ", "get field text"}
        << QStringList{"ok", "ok hello  world", "ok", "ok "};
    QTest::newRow("click runs the handler")
        << QStringList{"click button", "click button", "get root clicks"} << QStringList{"ok", "ok", "ok 2"};
    // hiddenButton doesn't set visible itself; it is hidden through its parent. The last get
    // proves that neither handler ran.
    QTest::newRow("disabled or hidden buttons cannot be clicked")
        << QStringList{"click disabledButton", "click hidden/hiddenButton", "get root clicks"}
        << QStringList{"error disabledButton is disabled", "error hidden/hiddenButton is not visible",
                       "ok 0"};
    QTest::newRow("a path picks one of two equal names")
        << QStringList{"get second/twin tag", "get first/twin tag", "get twin tag"}
        << QStringList{"ok second", "ok first", "ok first"};
    // Everything after the function name arrives as one argument, so greet receives "Tavlo user"
    // whole. Setting clicks to 5 first makes the 0 afterwards evidence that reset really ran.
    QTest::newRow("invoke with and without an argument")
        << QStringList{"invoke root greet Tavlo user", "set root clicks 5", "invoke root reset",
                       "get root clicks"}
        << QStringList{"ok hello Tavlo user", "ok", "ok 0", "ok 0"};
    // C++ halves the backslashes here: the field receives a\b and the answer carries two
    // backslashes. Escaping the backslash too keeps a literal backslash followed by n distinct
    // from an escaped line feed.
    QTest::newRow("line ends in answers are escaped")
        << QStringList{"get root multi", "set field text a\\b", "get field text"}
        << QStringList{"ok one\\ntwo", "ok", "ok a\\\\b"};
    // "set field text" has no blank after the property, so it is an error, unlike the empty value
    // above. For exists, a missing object is a normal "ok false".
    QTest::newRow("errors") << QStringList{"get nobody text",
                                           "get field noSuchProperty",
                                           "set field text",
                                           "invoke root noSuchFunction",
                                           "click first",
                                           "frobnicate field",
                                           "get",
                                           "exists nobody",
                                           "exists first/twin"}
                            << QStringList{"error no object named nobody",
                                           "error no property noSuchProperty on field",
                                           "error expected a value",
                                           "error cannot invoke noSuchFunction on root",
                                           "error first has no clicked() signal",
                                           "error unknown command frobnicate",
                                           "error expected: VERB TARGET ...",
                                           "ok false",
                                           "ok true"};
}

void TestAutomationHook::commands()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, answers);
    // Keeps answers.at(i) in range when a row's lists differ in length.
    QCOMPARE(commands.size(), answers.size());
    for (int i = 0; i < commands.size(); ++i)
        QCOMPARE(m_hook->execute(commands.at(i)), answers.at(i));
}

void TestAutomationHook::socketAnswersLineByLineAndIsOwnerOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("automation.sock"));
    // A socket left by an earlier run does not block listening.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Cuts an overlong path to fit and still ends it with a zero; the exists check below would
        // then fail, as the file would have another name.
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        // Binding creates the socket file, and closing the descriptor doesn't remove it, which
        // leaves a file that nobody listens on.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(m_hook->listen(path));

    // Owner bits are left out of the mask, so only access for group and others fails the check.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());

    QLocalSocket socket;
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(5000));
    // Two commands in one write, the second split across writes.
    socket.write("set field text one two\nget fi");
    // Pushes out the first part before the rest is queued, so the second command starts out
    // incomplete.
    socket.flush();
    socket.write("eld text\n");
    QStringList lines;
    while (lines.size() < 2) {
        // Processes events while waiting, which a hook living in this thread needs in order to
        // accept and answer. It also gives up after a timeout, so the loop can't hang on a missing
        // answer.
        QTRY_VERIFY(socket.canReadLine());
        while (socket.canReadLine())
            lines << QString::fromUtf8(socket.readLine());
    }
    // readLine keeps the line end, so each answer is also checked to finish with a line feed.
    QCOMPARE(lines, (QStringList{"ok\n", "ok one two\n"}));
}

void TestAutomationHook::leavesOtherFilesAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // Has to come before listen; the test also fails if this warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not a socket, left alone")));
    QVERIFY(!m_hook->listen(path));
    // Reading the file again shows that the refused listen neither removed nor emptied it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestAutomationHook::silentWithoutSocketVariable()
{
    // Clears a value that the surrounding environment may have set, which would otherwise decide
    // the result.
    qunsetenv("TAVLO_AUTOMATION_SOCKET");
    QCOMPARE(AutomationHook::startFromEnvironment(m_engine.get()), nullptr);
}

QTEST_MAIN(TestAutomationHook)
#include "tst_automationhook.moc"
