#include "support/serviceprocess.h"
#include "tavlo.h"
#include "ui/general/alerts.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QFont>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSettings>
#include <QTest>

using tavlo::test::WindowFixture;

// Every QML file compiles, and the whole window comes up, visits each page and opens each
// overlay without a single QML warning.
class TestQmlLoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyFileCompiles();
    void windowRunsWithoutWarnings();
    void keyboardReachesToolbar();
    void geometrySurvivesRestart();

private:
    WindowFixture m_fixture;
};

void TestQmlLoad::initTestCase()
{
    QVERIFY(m_fixture.startService());
    QVERIFY(m_fixture.service()->addUser(QStringLiteral("sara"), QStringLiteral("secret-pass-1")));
    QVERIFY(m_fixture.load());
}

void TestQmlLoad::everyFileCompiles()
{
    int files = 0;
    QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QQmlComponent component(m_fixture.engine(), QUrl(QStringLiteral("qrc") + path));
        QVERIFY2(component.isReady(), qPrintable(path + ": " + component.errorString()));
        ++files;
    }
    QVERIFY(files >= 20);
}

void TestQmlLoad::windowRunsWithoutWarnings()
{
    // No stored token: the progress notice gives way to the sign-in form.
    QTRY_VERIFY(m_fixture.item("loginGlassMessage") && m_fixture.item("loginGlassMessage")->opacity() == 1.0);
    QVERIFY(m_fixture.typeInto("textUsername", QStringLiteral("sara")));
    QVERIFY(m_fixture.typeInto("textPassword", QStringLiteral("secret-pass-1")));
    QVERIFY(m_fixture.click("buttonLogin"));
    QTRY_COMPARE(m_fixture.item("loginGlassMessage")->isVisible(), false);
    QTRY_VERIFY(m_fixture.item("toolBar")->isEnabled());

    // A new account: the card flips to the set-up wizard, and saving it flips back.
    QObject *flipable = m_fixture.find("flipableMainWindow");
    QTRY_VERIFY(flipable->property("flipped").toBool());
    // The field takes clicks once the card has turned; the wizard's fields are loaded in the
    // background: wait until they take the focus.
    QTRY_VERIFY(!flipable->property("flipping").toBool());
    QTRY_VERIFY(m_fixture.typeInto("textWizardName", QStringLiteral("Sara")));
    QVERIFY(m_fixture.click("buttonWizardSave"));
    QTRY_VERIFY(!flipable->property("flipped").toBool());

    const QStringList pages = {"toolBtnCalendar", "toolBtnTodayHolidays", "toolBtnTodayTasks",
                               "toolBtnSettings", "toolBtnAbout",         "toolBtnHome"};
    QObject *stack = m_fixture.find("stack");
    for (const QString &button : pages) {
        QTRY_VERIFY(!stack->property("busy").toBool());
        QVERIFY2(m_fixture.click(button), qPrintable(button));
        QTRY_VERIFY(stack->property("busy").toBool() == false);
    }

    // The pictures held back at start are there for the cross-fade once the window is up.
    QTRY_COMPARE(m_fixture.item("imgBackground2")->property("status").toInt(), 1); // Image.Ready
    QTRY_COMPARE(m_fixture.item("imgBackground3")->property("status").toInt(), 1);

    // The new-reminder card, opened and closed from the reminders page.
    QVERIFY(m_fixture.click("toolBtnTodayTasks"));
    QTRY_VERIFY(!stack->property("busy").toBool());
    QVERIFY(m_fixture.click("buttonNewTask"));
    QTRY_COMPARE(m_fixture.item("glassTaskCardNew")->opacity(), 1.0);
    QVERIFY(m_fixture.click("buttonTaskClose"));
    QTRY_COMPARE(m_fixture.item("glassTaskCardNew")->isVisible(), false);

    // An error message over the window, closed by its button.
    QMetaObject::invokeMethod(m_fixture.app()->getAlerts(), "showErrorMessage",
                              Q_ARG(QString, QStringLiteral("test")));
    QTRY_COMPARE(m_fixture.item("glassMessage")->opacity(), 1.0);
    QVERIFY(m_fixture.click("buttonMessageOk"));
    QTRY_COMPARE(m_fixture.item("glassMessage")->isVisible(), false);

    // The embedded font is the one the texts use.
    QObject *font = m_fixture.window()->findChild<QObject *>("appFont");
    QVERIFY(font);
    QCOMPARE(font->property("status").toInt(), 1); // FontLoader.Ready
    QCOMPARE(font->property("name").toString(), QStringLiteral("Vazirmatn"));
    QCOMPARE(m_fixture.item("textGreeting")->property("font").value<QFont>().family(),
             QStringLiteral("Vazirmatn"));

    QVERIFY2(m_fixture.warnings().isEmpty(), qPrintable(m_fixture.warnings().join('\n')));
}

void TestQmlLoad::keyboardReachesToolbar()
{
    QObject *stack = m_fixture.find("stack");
    QTRY_VERIFY(!stack->property("busy").toBool());
    QQuickItem *target = m_fixture.item("toolBtnSettings");
    for (int i = 0; i < 40 && !target->hasActiveFocus(); ++i)
        QTest::keyClick(m_fixture.window(), Qt::Key_Tab);
    QVERIFY(target->hasActiveFocus());
    QTest::keyClick(m_fixture.window(), Qt::Key_Space);
    QTRY_COMPARE(stack->property("currentItem").value<QObject *>(), m_fixture.find("settingsPage"));
    QTRY_VERIFY(!stack->property("busy").toBool());
}

void TestQmlLoad::geometrySurvivesRestart()
{
    m_fixture.window()->setGeometry(40, 60, 700, 500);
    QSettings settings;
    QTRY_COMPARE(settings.value("width").toInt(), 700);
    QTRY_COMPARE(settings.value("height").toInt(), 500);

    // A second window, as after a restart, opens at the stored size; never below the minimum.
    WindowFixture again;
    QVERIFY(again.load());
    QCOMPARE(again.window()->width(), 700);
    QCOMPARE(again.window()->height(), 500);
    QCOMPARE(again.window()->minimumSize(), QSize(600, 480));
    // The stored token is accepted: the progress notice goes and no sign-in form comes.
    QTRY_VERIFY(!again.shown("glassProgressMessage"));
    QTRY_VERIFY(again.item("toolBar")->isEnabled());
    QVERIFY(!again.shown("loginGlassMessage"));
    QTRY_COMPARE(again.item("textGreeting")->property("text").toString(),
                 QStringLiteral("سلام Sara حالت چطوره؟"));
    QVERIFY2(again.warnings().isEmpty(), qPrintable(again.warnings().join('\n')));
}

int main(int argc, char *argv[])
{
    WindowFixture::isolateSettings();
    QApplication app(argc, argv);
    TestQmlLoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlload.moc"
