#include "date/clock.h"
#include "date/events/todayevents.h"
#include "support/serviceprocess.h"
#include "tavlo.h"
#include "ui/general/alerts.h"
#include "ui/home/userdetails.h"
#include "ui/tasks/todaytasks.h"
#include "web/auth/oauth2.h"
#include "windowfixture.h"

#include <QApplication>
#include <QColor>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using tavlo::test::WindowFixture;

namespace {

const QString UserName = QStringLiteral("sara");
const QString Password = QStringLiteral("secret-pass-1");
const QString Zwnj = QString(QChar(0x200C));

} // namespace

// A person's session, start to end, against the real service: signing in, the set-up wizard,
// the home page, reminders created, edited and deleted through the cards, the settings page,
// today's occasions and the About page. Pictures of each stop go to the test artifacts.
class TestQmlWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInShowsErrorThenSucceeds();
    void newAccountFlipsToWizardAndBack();
    void homeGreetsByName();
    void emptyReminders();
    void newReminderRefusesBadDate();
    void createEditDeleteReminder();
    void dozenReminders();
    void settingsSaveShowsToast();
    void occasionsOnHoliday();
    void aboutShowsVersion();
    void startErrorOffersRetry();
    void noQmlWarnings();

private:
    QQuickItem *item(const QString &name) const { return m_fixture.item(name); }
    QQuickItem *inside(const QString &parent, const QString &name) const
    {
        return m_fixture.item(parent)->findChild<QQuickItem *>(name);
    }
    void shoot(const QString &name);
    bool openPage(const QString &button);
    bool waitOpen(const QString &overlay);
    bool waitClosed(const QString &overlay);
    QString toastText() const { return item("textToast")->property("text").toString(); }
    QVariantList tasks() const { return m_fixture.app()->getTodayTasks()->getTasks(); }

    WindowFixture m_fixture;
};

void TestQmlWindow::initTestCase()
{
    QVERIFY(m_fixture.startService());
    QVERIFY(m_fixture.service()->addUser(UserName, Password));
    QVERIFY(m_fixture.load());
}

void TestQmlWindow::cleanupTestCase()
{
    tavlo::date::Clock::reset();
}

void TestQmlWindow::shoot(const QString &name)
{
    // Let running animations (toast, fades) come to rest before the picture.
    QTRY_VERIFY(!m_fixture.find("stack")->property("busy").toBool());
    const QImage image = m_fixture.screenshot(name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QVERIFY2(WindowFixture::distinctColours(image) > 200, qPrintable(name));
}

bool TestQmlWindow::openPage(const QString &button)
{
    QObject *stack = m_fixture.find("stack");
    if (!QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }))
        return false;
    if (!m_fixture.click(button))
        return false;
    return QTest::qWaitFor([&] { return !stack->property("busy").toBool(); });
}

bool TestQmlWindow::waitOpen(const QString &overlay)
{
    QQuickItem *o = item(overlay);
    return QTest::qWaitFor(
        [&] { return o->opacity() == 1.0 && o->property("paneMsg").value<QQuickItem *>()->scale() == 1.0; });
}

bool TestQmlWindow::waitClosed(const QString &overlay)
{
    QQuickItem *o = item(overlay);
    return QTest::qWaitFor([&] { return !o->isVisible(); });
}

void TestQmlWindow::signInShowsErrorThenSucceeds()
{
    QVERIFY(waitOpen("loginGlassMessage"));
    QVERIFY(!item("toolBar")->isEnabled());

    QVERIFY(m_fixture.typeInto("textUsername", UserName));
    QVERIFY(m_fixture.typeInto("textPassword", QStringLiteral("wrong-password")));
    QVERIFY(m_fixture.click("buttonLogin"));
    QQuickItem *error = item("labelLoginError");
    QTRY_VERIFY(error->isVisible());
    QVERIFY(!error->property("text").toString().isEmpty());
    QTRY_VERIFY(!item("rectLoginBusy")->isVisible());
    shoot(QStringLiteral("signin-error"));

    // The typed name stays; only the password is typed again.
    QCOMPARE(item("textUsername")->property("text").toString(), UserName);
    QVERIFY(m_fixture.typeInto("textPassword", Password));
    QTest::keyClick(m_fixture.window(), Qt::Key_Return);
    QVERIFY(waitClosed("loginGlassMessage"));
}

void TestQmlWindow::newAccountFlipsToWizardAndBack()
{
    QObject *flipable = m_fixture.find("flipableMainWindow");
    QTRY_VERIFY(flipable->property("flipped").toBool());
    QTRY_VERIFY(!flipable->property("flipping").toBool());
    QTRY_VERIFY(item("toolBar")->isEnabled());

    QQuickItem *wizard = item("setupWizard");
    QVERIFY(m_fixture.typeInto("textWizardName", QStringLiteral("سارا")));
    QTRY_COMPARE(wizard->findChild<QObject *>("textWizardName")->property("text").toString(),
                 QStringLiteral("سارا"));
    QObject *year = wizard->findChild<QObject *>("comboYear");
    QObject *month = wizard->findChild<QObject *>("comboMonth");
    QObject *day = wizard->findChild<QObject *>("comboDay");
    year->setProperty("currentIndex", 70); // 1370
    month->setProperty("currentIndex", 0);
    day->setProperty("currentIndex", 4);
    QCOMPARE(day->property("currentText").toString(), QStringLiteral("۵"));
    // The picture shows the name without the text cursor over its last letter.
    qobject_cast<QQuickItem *>(day)->forceActiveFocus();
    shoot(QStringLiteral("setup-wizard"));

    QVERIFY(m_fixture.click(wizard->findChild<QQuickItem *>("buttonWizardSave")));
    QTRY_VERIFY(!flipable->property("flipped").toBool());
    QTRY_VERIFY(!flipable->property("flipping").toBool());
}

void TestQmlWindow::homeGreetsByName()
{
    QQuickItem *greeting = item("textGreeting");
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("سلام سارا حالت چطوره؟"));

    // The wizard turns the counters on; they count in Persian digits while shown.
    QTRY_VERIFY(m_fixture.find("timerAge")->property("running").toBool());
    const QString years = item("birthInYear")->property("text").toString();
    QVERIFY2(years.startsWith(QStringLiteral("سن شما به سال: ")), qPrintable(years));
    QVERIFY2(years.contains(QChar(0x06F3)), qPrintable(years)); // born 1370: thirty-odd years
    QTRY_VERIFY(!item("glassProgressMessage")->isVisible());
    // Right to left: the toolbar starts at the right with the home button.
    const auto left = [this](const char *name) {
        return item(name)->mapToScene({0, 0}).x();
    };
    QVERIFY(left("toolBtnHome") > left("toolBtnTodayHolidays"));
    QVERIFY(left("toolBtnAbout") > left("toolBtnLogout"));
    QVERIFY(left("toolBtnHome") + item("toolBtnHome")->width() > m_fixture.window()->width() - 2);
    shoot(QStringLiteral("home"));

    // Another page hides the counters and stops their timer.
    QVERIFY(openPage("toolBtnAbout"));
    QTRY_VERIFY(!m_fixture.find("timerAge")->property("running").toBool());
}

void TestQmlWindow::emptyReminders()
{
    QVERIFY(openPage("toolBtnTodayTasks"));
    QVERIFY(item("emptyNotice")->isVisible());
    shoot(QStringLiteral("reminders-empty"));
}

void TestQmlWindow::newReminderRefusesBadDate()
{
    QVERIFY(m_fixture.click("buttonNewTask"));
    QVERIFY(waitOpen("glassTaskCardNew"));
    const QString card = QStringLiteral("glassTaskCardNew");
    QVERIFY(m_fixture.typeInto("textTaskTitle", QStringLiteral("خرید نان")));
    // Month 13 can not be typed whole; what is left is not a full date.
    QQuickItem *date = inside(card, "textTaskDate");
    date->forceActiveFocus();
    for (const QChar c : QStringLiteral("1405/13/05"))
        QTest::sendKeyEvent(QTest::Click, m_fixture.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QVERIFY(!date->property("acceptableInput").toBool());
    QVERIFY(m_fixture.click(inside(card, "buttonTaskSubmit")));
    QCOMPARE(inside(card, "labelTaskError")->property("text").toString(),
             QStringLiteral("تاریخ وارد شده اشتباه است"));
    shoot(QStringLiteral("new-reminder-error"));
}

void TestQmlWindow::createEditDeleteReminder()
{
    const QString card = QStringLiteral("glassTaskCardNew");
    QQuickItem *date = inside(card, "textTaskDate");
    date->setProperty("text", QString());
    date->forceActiveFocus();
    for (const QChar c : QStringLiteral("1405/10/01"))
        QTest::sendKeyEvent(QTest::Click, m_fixture.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QQuickItem *time = inside(card, "textTaskTime");
    time->forceActiveFocus();
    for (const QChar c : QStringLiteral("09:30:00"))
        QTest::sendKeyEvent(QTest::Click, m_fixture.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QVERIFY(m_fixture.click(inside(card, "buttonTaskSubmit")));
    QVERIFY(waitClosed(card));
    QTRY_COMPARE(toastText(), QStringLiteral("نوت ایجاد شد"));

    QCOMPARE(tasks().size(), 1);
    const QVariantMap created = tasks().constFirst().toMap();
    QCOMPARE(created.value("title").toString(), QStringLiteral("خرید نان"));
    QCOMPARE(created.value("trigger_time").toString(), QStringLiteral("09:30:00"));
    QQuickItem *first = item("taskCard0");
    QVERIFY(first);
    QTRY_COMPARE(first->scale(), 1.0);

    // Open it, go on to the edit card: the form holds the reminder with Latin digits.
    QVERIFY(m_fixture.click(first));
    QVERIFY(waitOpen("glassTaskCardView"));
    QCOMPARE(inside("glassTaskCardView", "labelViewTitle")->property("text").toString(),
             QStringLiteral("خرید نان"));
    QVERIFY(m_fixture.click(inside("glassTaskCardView", "buttonViewEdit")));
    QVERIFY(waitOpen("glassTaskCardEdit"));
    const QString edit = QStringLiteral("glassTaskCardEdit");
    QCOMPARE(inside(edit, "textTaskDate")->property("text").toString(), QStringLiteral("1405/10/01"));
    QCOMPARE(inside(edit, "textTaskTime")->property("text").toString(), QStringLiteral("09:30:00"));
    QQuickItem *title = inside(edit, "textTaskTitle");
    title->forceActiveFocus();
    QTest::keyClick(m_fixture.window(), Qt::Key_End);
    for (const QChar c : QStringLiteral(" و شیر"))
        QTest::sendKeyEvent(QTest::Click, m_fixture.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QVERIFY(m_fixture.click(inside(edit, "buttonTaskSubmit")));
    QVERIFY(waitClosed(edit));
    QTRY_COMPARE(toastText(), QStringLiteral("نوت ویرایش شد"));
    QCOMPARE(tasks().constFirst().toMap().value("title").toString(), QStringLiteral("خرید نان و شیر"));

    // Delete it through the question.
    QVERIFY(m_fixture.click(item("taskCard0")));
    QVERIFY(waitOpen("glassTaskCardView"));
    QVERIFY(m_fixture.click(inside("glassTaskCardView", "buttonViewDelete")));
    QVERIFY(waitOpen("glassTaskRemoveQuestion"));
    QVERIFY(m_fixture.click(inside("glassTaskRemoveQuestion", "buttonRemoveConfirm")));
    QVERIFY(waitClosed("glassTaskRemoveQuestion"));
    QTRY_COMPARE(toastText(), QStringLiteral("نوت حذف شد"));
    QVERIFY(tasks().isEmpty());
    QTRY_VERIFY(item("emptyNotice")->isVisible());
    QTRY_VERIFY(item("toolBar")->isEnabled());
}

void TestQmlWindow::dozenReminders()
{
    tavlo::ui::tasks::TodayTasks *todayTasks = m_fixture.app()->getTodayTasks();
    QSignalSpy created(todayTasks, &tavlo::ui::tasks::TodayTasks::createTaskResult);
    const QStringList titles = {"جلسه‌ی تیم",
                                "تمدید بیمه‌ی خودرو",
                                "تولد مادربزرگ",
                                "خرید میوه",
                                "کلاس زبان",
                                "پرداخت قبض برق",
                                "نوبت دندان‌پزشکی",
                                "ورزش صبحگاهی",
                                "کتاب تازه",
                                "تماس با علی",
                                "تعمیر دوچرخه",
                                "سفر شمال"};
    for (int i = 0; i < titles.size(); ++i) {
        const int date = i % 3 == 0 ? -1 : 1797000000 + i * 86400;
        todayTasks->createTask(titles.at(i),
                               QStringLiteral("یادداشت کوتاه شماره‌ی %1").arg(i + 1),
                               date, i % 2 ? QStringLiteral("08:00:00") : QString());
        QVERIFY(created.wait());
        QCOMPARE(created.last().at(0).toBool(), true);
    }
    QTRY_COMPARE(item("gridTasks")->property("count").toInt(), 12);
    QVERIFY(!item("emptyNotice")->isVisible());
    // Every answer replaced the model: wait until only this model's twelve cards are left and
    // they have grown in.
    auto *content = item("gridTasks")->property("contentItem").value<QQuickItem *>();
    const auto settled = [content] {
        int grown = 0, cards = 0;
        for (QQuickItem *cell : content->childItems()) {
            const auto children = cell->childItems();
            if (children.isEmpty() || !children.constFirst()->objectName().startsWith("taskCard"))
                continue;
            ++cards;
            grown += cell->opacity() == 1.0 && cell->scale() == 1.0;
        }
        return cards == 12 && grown == 12;
    };
    QTRY_VERIFY(settled());
    // The newest reminder comes first, at the top right.
    QQuickItem *first = item("taskCard0");
    QQuickItem *second = item("taskCard1");
    QVERIFY(first && second);
    QVERIFY(first->mapToScene({0, 0}).x() > second->mapToScene({0, 0}).x());
    QTRY_COMPARE(item("blurToastMessage")->property("state").toString(), QStringLiteral("normal"));
    // The pointer rests on the toolbar, so every card shows its calm colour.
    QTest::mouseMove(m_fixture.window(), QPoint(5, 5));
    for (int i = 0; i < 6; ++i) {
        QObject *card = item(QStringLiteral("taskCard%1").arg(i))->findChild<QObject *>("rectCardBg");
        // The colour change animates over 1400 ms; a loaded machine may need longer.
        QTRY_COMPARE_WITH_TIMEOUT(card->property("color").value<QColor>(), QColor("#ffff66"), 15000);
    }
    shoot(QStringLiteral("reminders-grid"));
}

void TestQmlWindow::settingsSaveShowsToast()
{
    QVERIFY(openPage("toolBtnSettings"));
    QQuickItem *name = item("textSettingsName");
    QCOMPARE(name->property("text").toString(), QStringLiteral("سارا"));
    QObject *page = item("settingsPage");
    QCOMPARE(page->findChild<QObject *>("comboYear")->property("currentText").toString(),
             QStringLiteral("۱۳۷۰"));
    QCOMPARE(page->findChild<QObject *>("comboDay")->property("currentText").toString(),
             QStringLiteral("۰۵"));
    QVERIFY(m_fixture.typeInto("textSettingsName", QStringLiteral("سارا جان")));
    shoot(QStringLiteral("settings"));

    QVERIFY(m_fixture.click("buttonSettingsSave"));
    QTRY_COMPARE(toastText(), QStringLiteral("تنظیمات شما با موفقیت در حساب کاربریتان در اوکلاین ذخیره شد"));
    QTRY_VERIFY(item("buttonSettingsSave")->isEnabled());
    QTRY_COMPARE(item("textGreeting")->property("text").toString(),
                 QStringLiteral("سلام سارا جان حالت چطوره؟"));
}

void TestQmlWindow::occasionsOnHoliday()
{
    // Walk the calendar from today until it names a holiday with two occasions.
    tavlo::date::events::TodayEvents *events = m_fixture.app()->getTodayEvents();
    QSignalSpy changed(events, &tavlo::date::events::TodayEvents::eventsChanged);
    QDateTime day = QDateTime::currentDateTime();
    bool found = false;
    for (int i = 0; i < 800 && !found; ++i, day = day.addDays(1)) {
        tavlo::date::Clock::setFixed(day);
        events->reload();
        QCOMPARE(changed.size(), i + 1);
        found = events->isHoliday() && events->getEvents().size() == 2;
    }
    QVERIFY(found);

    QVERIFY(openPage("toolBtnTodayHolidays"));
    QVERIFY(item("textHoliday")->isVisible());
    QVERIFY(item("listOccasions")->isVisible());
    QVERIFY(!item("textNoOccasion")->isVisible());
    QCOMPARE(item("listOccasions")->property("count").toInt(), 2);
    shoot(QStringLiteral("occasions"));
    tavlo::date::Clock::reset();
}

void TestQmlWindow::aboutShowsVersion()
{
    QVERIFY(openPage("toolBtnAbout"));
    QCOMPARE(item("textVersion")->property("text").toString(),
             QStringLiteral("نسخه") + Zwnj + QStringLiteral("ی ۴.۰.۰"));
    shoot(QStringLiteral("about"));
}

void TestQmlWindow::startErrorOffersRetry()
{
    // The start could not reach the service: the progress notice gives way to the error, whose
    // «تلاش دوباره» signs in again and leaves a usable window.
    tavlo::Tavlo *app = m_fixture.app();
    QVERIFY(QMetaObject::invokeMethod(m_fixture.find("glassProgressMessage"), "show"));
    emit app->startFailed(QStringLiteral("سرویس در دسترس نیست"));
    QVERIFY(waitOpen("glassMessage"));
    QVERIFY(waitClosed("glassProgressMessage"));
    QQuickItem *retry = item("buttonMessageRetry");
    QVERIFY(retry->isVisible());
    QCOMPARE(retry->property("text").toString(), QStringLiteral("تلاش دوباره"));
    QVERIFY(item("buttonMessageOk")->isVisible());

    QSignalSpy signedIn(app->getOAuth2(), &tavlo::web::auth::OAuth2::loginResult);
    QVERIFY(m_fixture.click(retry));
    QVERIFY(signedIn.wait(30000));
    QCOMPARE(signedIn.first().first().toBool(), true);
    QVERIFY(waitClosed("glassMessage"));
    QVERIFY(waitClosed("glassProgressMessage"));
    QTRY_VERIFY(item("toolBar")->isEnabled());
    QTRY_VERIFY(item("mainContent")->isEnabled());

    // Other errors have no retry.
    emit app->getAlerts()->showError(QStringLiteral("خطا"));
    QVERIFY(waitOpen("glassMessage"));
    QVERIFY(!item("buttonMessageRetry")->isVisible());
    QVERIFY(m_fixture.click("buttonMessageOk"));
    QVERIFY(waitClosed("glassMessage"));
}

void TestQmlWindow::noQmlWarnings()
{
    QVERIFY2(m_fixture.warnings().isEmpty(), qPrintable(m_fixture.warnings().join('\n')));
}

int main(int argc, char *argv[])
{
    WindowFixture::isolateSettings();
    QApplication app(argc, argv);
    TestQmlWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlwindow.moc"
