#include "date/cjalalidate.h"
#include "date/clock.h"
#include "support/testregistry.h"
#include "ui/home/userdetails.h"

#include <QtTest>

using tavlo::date::Clock;
using tavlo::ui::home::UserDetails;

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
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
    QTest::newRow("59 seconds ago") << now.addSecs(-59);
    QTest::newRow("360 days ago") << now.addDays(-360);
    QTest::newRow("decades ago") << QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("in the future") << now.addDays(45);
}

void TestUserDetails::agesFollowTheCalendar()
{
    QFETCH(QDateTime, birthday);
    Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime));
    tavlo::test::TestRegistry registry;
    auto *details = new UserDetails();
    registry.setUserProfile(details);
    details->setBirthday(birthday);

    const tavlo::date::CJalaliDate *jalali = registry.getJalaliDate();
    QCOMPARE(details->getBirthdayInSeconds(), jalali->secondsDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInMinutes(), jalali->minutesDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInHours(), jalali->hoursDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInDays(), jalali->daysDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInWeeks(), jalali->weeksDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInMonths(), jalali->monthsDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInSeasons(), jalali->seasonsDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInYears(), jalali->yearsDiffTillNow(birthday));
    QCOMPARE(details->getBirthdayInSeconds(), birthday.secsTo(Clock::currentDateTime()));
}

void TestUserDetails::propertiesAndNotifications()
{
    tavlo::test::TestRegistry registry;
    auto *details = new UserDetails();
    registry.setUserProfile(details);

    // Before any settings document: nothing known, every age 0.
    for (const char *unit : {"Seconds", "Minutes", "Hours", "Days", "Weeks", "Months", "Seasons", "Years"})
        QCOMPARE(details->property(QByteArray("birthdayIn") + unit).toLongLong(), 0LL);
    QVERIFY(details->property("name").toString().isNull());
    QCOMPARE(details->property("autoStart"), QVariant(false));

    // Read-only for QML, each notified by its signal; the ages by invalidateAge.
    const QMetaObject *meta = details->metaObject();
    const QMetaProperty years = meta->property(meta->indexOfProperty("birthdayInYears"));
    QVERIFY(!years.isWritable());
    QCOMPARE(QByteArray(years.notifySignal().name()), QByteArray("invalidateAge"));
    const QMetaProperty name = meta->property(meta->indexOfProperty("name"));
    QVERIFY(!name.isWritable());
    QCOMPARE(QByteArray(name.notifySignal().name()), QByteArray("nameChanged"));
    QCOMPARE(meta->indexOfSlot("setName(QString)"), -1);

    QSignalSpy age(details, &UserDetails::invalidateAge);
    QSignalSpy birthday(details, &UserDetails::birthdayChanged);
    details->setBirthday(QDateTime::currentDateTime().addSecs(-100));
    QCOMPARE(birthday.size(), 1);
    QCOMPARE(age.size(), 0);
    QVERIFY(QMetaObject::invokeMethod(details, "updateAge"));
    QCOMPARE(age.size(), 1);
    QVERIFY(details->property("birthdayInSeconds").toLongLong() >= 100);
}

QTEST_GUILESS_MAIN(TestUserDetails)
#include "tst_userdetails.moc"
