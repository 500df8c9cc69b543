/*
 * Sets the shared Clock to a fixed moment or shifts it by an offset, then compares its readings
 * with the expected local time or the system clock. The setting is static, so cleanup resets it
 * after each test function and data row, or the next one would inherit it.
 */
#include "date/clock.h"

#include <QTest>

using tavlo::date::Clock;

class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Clock::reset(); }

    void fixedReadsBackInLocalTime_data();
    void fixedReadsBackInLocalTime();
    void offsetAndResetFollowTheSystemClock();
};

void TestClock::fixedReadsBackInLocalTime_data()
{
    QTest::addColumn<QDateTime>("now");

    QTest::newRow("local") << QDateTime(QDate(2019, 3, 21), QTime(23, 30, 15, 250));
    QTest::newRow("given in utc") << QDateTime(QDate(2019, 3, 20), QTime(22, 0), Qt::UTC);
}

void TestClock::fixedReadsBackInLocalTime()
{
    QFETCH(QDateTime, now);
    Clock::setFixed(now);
    const QDateTime local = now.toLocalTime();
    QCOMPARE(Clock::currentDateTime(), local);
    QCOMPARE(Clock::currentDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(Clock::currentDate(), local.date());
    QCOMPARE(Clock::currentTime(), local.time());
}

void TestClock::offsetAndResetFollowTheSystemClock()
{
    // The LL suffix makes the product 64-bit: 40 days are 3,456,000,000 ms, more than a 32-bit int
    // holds.
    const qint64 offset = 40LL * 24 * 3600 * 1000;
    Clock::setOffset(offset);
    // Time moves on during the test, so the reading is bracketed by two system readings instead of
    // compared for equality.
    QDateTime before = QDateTime::currentDateTime();
    QDateTime read = Clock::currentDateTime();
    QDateTime after = QDateTime::currentDateTime();
    QVERIFY(read >= before.addMSecs(offset) && read <= after.addMSecs(offset));

    Clock::reset();
    before = QDateTime::currentDateTime();
    read = Clock::currentDateTime();
    after = QDateTime::currentDateTime();
    QVERIFY(read >= before && read <= after);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
