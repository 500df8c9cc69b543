/*
 * Checks the ages that the user profile derives from a birthday, and how its properties look to
 * QML. The table test pins the shared Clock, stores a birthday and reads all eight units in one
 * go, so each row shows how the units relate. The property test runs on the real clock, which is
 * why cleanup must release the pinned time between tests.
 */
#include "date/cjalalidate.h"
#include "date/clock.h"
#include "support/testregistry.h"
#include "ui/home/userdetails.h"

#include <QtTest>

using tavlo::date::Clock;
using tavlo::ui::home::UserDetails;
// Needed to pass the list through a data column; the type name has no comma, so the macro can take
// it directly.
Q_DECLARE_METATYPE(QList<qlonglong>)

class TestUserDetails : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void agesFollowTheCalendar_data();
    void agesFollowTheCalendar();
    void propertiesAndNotifications();

private:
    QTemporaryDir m_dir;
};

void TestUserDetails::initTestCase()
{
    QVERIFY(m_dir.isValid());
    tavlo::test::TestRegistry::isolateSettings(m_dir.path());
}

void TestUserDetails::cleanup()
{
    Clock::reset();
}

void TestUserDetails::agesFollowTheCalendar_data()
{
    QTest::addColumn<QDateTime>("birthday");
    // seconds, minutes, hours, days, weeks, months, seasons, years
    QTest::addColumn<QList<qlonglong>>("ages");
    // Now is 1403/03/12 12:00 (2024-06-01), in UTC (see CMakeLists.txt).
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
    // Every unit counts full units only: one second short of a minute still gives 0 minutes.
    QTest::newRow("59 seconds ago") << now.addSecs(-59) << QList<qlonglong>{59, 0, 0, 0, 0, 0, 0, 0};
    // 1402/03/17: eleven whole Jalali months, not a 360-day year.
    QTest::newRow("360 days ago") << now.addDays(-360)
                                  << QList<qlonglong>{31104000, 518400, 8640, 360, 51, 11, 3, 0};
    // 1368/10/11: 34 whole years and 413 whole months.
    QTest::newRow("decades ago") << QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::LocalTime)
                                 << QList<qlonglong>{1086091200, 18101520, 301692, 12570, 1795, 413, 137, 34};
    // 1403/04/26: negative, truncated toward zero.
    QTest::newRow("in the future") << now.addDays(45)
                                   << QList<qlonglong>{-3888000, -64800, -1080, -45, -6, -1, 0, 0};
}

void TestUserDetails::agesFollowTheCalendar()
{
    QFETCH(QDateTime, birthday);
    QFETCH(QList<qlonglong>, ages);
    // Noon matters for the decades row: its birthday is at midnight, so the hours are 12570 * 24 +
    // 12 = 301692.
    Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime));
    tavlo::test::TestRegistry registry;
    auto *details = new UserDetails();
    registry.setUserProfile(details);
    details->setBirthday(birthday);

    // A braced list is evaluated left to right, so this order must match the ages column; QCOMPARE
    // then reports the index of the first unit that differs.
    const QList<qlonglong> got{details->getBirthdayInSeconds(), details->getBirthdayInMinutes(),
                               details->getBirthdayInHours(),   details->getBirthdayInDays(),
                               details->getBirthdayInWeeks(),   details->getBirthdayInMonths(),
                               details->getBirthdayInSeasons(), details->getBirthdayInYears()};
    QCOMPARE(got, ages);
}

void TestUserDetails::propertiesAndNotifications()
{
    tavlo::test::TestRegistry registry;
    auto *details = new UserDetails();
    registry.setUserProfile(details);

    // Before any settings document: nothing known, every age 0.
    for (const char *unit : {"Seconds", "Minutes", "Hours", "Days", "Weeks", "Months", "Seasons", "Years"})
        QCOMPARE(details->property(QByteArray("birthdayIn") + unit).toLongLong(), 0LL);
    // Checks for a null string, which is stricter than an empty one.
    QVERIFY(details->property("name").toString().isNull());
    QCOMPARE(details->property("autoStart"), QVariant(false));

    // Read-only for QML, each notified by its signal; the ages by invalidateAge.
    const QMetaObject *meta = details->metaObject();
    // An unknown name gives index -1 and an invalid property that also reads as not writable, so
    // the check of the notify signal is what proves the property exists.
    const QMetaProperty years = meta->property(meta->indexOfProperty("birthdayInYears"));
    QVERIFY(!years.isWritable());
    QCOMPARE(QByteArray(years.notifySignal().name()), QByteArray("invalidateAge"));
    const QMetaProperty name = meta->property(meta->indexOfProperty("name"));
    QVERIFY(!name.isWritable());
    QCOMPARE(QByteArray(name.notifySignal().name()), QByteArray("nameChanged"));
    QCOMPARE(meta->indexOfSlot("setName(QString)"), -1);

    QSignalSpy age(details, &UserDetails::invalidateAge);
    QSignalSpy birthday(details, &UserDetails::birthdayChanged);
    // A new birthday announces itself only; the ages are announced separately, when updateAge
    // runs.
    details->setBirthday(QDateTime::currentDateTime().addSecs(-100));
    QCOMPARE(birthday.size(), 1);
    QCOMPARE(age.size(), 0);
    // Called by name, which works only while updateAge is known to the meta-object. The object
    // lives in this thread, so the call is direct and the spy can be read at once.
    QVERIFY(QMetaObject::invokeMethod(details, "updateAge"));
    QCOMPARE(age.size(), 1);
    // At least, not exactly, 100: the real clock moves on between the two calls.
    QVERIFY(details->property("birthdayInSeconds").toLongLong() >= 100);
}

QTEST_GUILESS_MAIN(TestUserDetails)
#include "tst_userdetails.moc"
