// The kept expansions of the occurrences query give what expanding each rule afresh gives, for
// every range a poll may ask, across the seams of the kept blocks; so do the kept next occurrences.
#include "occurrencecache.h"
#include "occurrencelist.h"

#include <QtTest>

using namespace tavlo::service;

class TestOccurrenceList : public QObject
{
    Q_OBJECT

private slots:
    void keptExpansionsMatchFreshOnes();
};

void TestOccurrenceList::keptExpansionsMatchFreshOnes()
{
    const QTimeZone zone("America/New_York");
    QVERIFY(zone.isValid());
    // 2026-01-01 00:00 in New York; the year holds both clock changes.
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), zone).toSecsSinceEpoch();
    const struct
    {
        const char *rule;
        const char *time;
        qint64 notice;
    } rules[] = {
        {"FREQ=DAILY", "00:00:00", 0},    // on every block's seam in winter
        {"FREQ=DAILY", "19:00:00", 3600}, // 00:00 UTC in summer
        {"FREQ=DAILY", "02:30:00", 0},    // skipped once, and twice once
        {"FREQ=WEEKLY;BYDAY=MO,FR", "09:15:00", 86400},
        {"RSCALE=PERSIAN;FREQ=MONTHLY;BYMONTHDAY=30;SKIP=BACKWARD", "23:59:59", 0},
        {"FREQ=DAILY;COUNT=40", "12:00:00", 0},
        {"FREQ=DAILY;INTERVAL=3;UNTIL=20260901T000000Z", "06:00:00", 1800},
    };
    QVector<Reminder> reminders;
    for (const auto &rule : rules) {
        Reminder reminder;
        reminder.id = reminders.size() + 1;
        reminder.fields.title = QString::fromLatin1(rule.rule);
        reminder.fields.triggerDate = start + 12 * 3600;
        reminder.fields.triggerTime = QString::fromLatin1(rule.time);
        reminder.fields.rrule = QString::fromLatin1(rule.rule);
        if (rule.notice)
            reminder.fields.notice = rule.notice;
        reminders.append(reminder);
    }
    OccurrenceCache cache;
    // Ranges of 1 second to 9 days, at steps that fall on and off the blocks' seams.
    const qint64 lengths[] = {0, 3599, 86400, 2 * 86400, 9 * 86400};
    for (qint64 from = start; from < start + 365 * 86400; from += 86400 * 5 + 3600 * 7) {
        for (const qint64 length : lengths) {
            const OccurrenceList::Result fresh =
                OccurrenceList::build(reminders, {}, zone, from, from + length, false, 5000);
            const OccurrenceList::Result kept =
                OccurrenceList::build(reminders, {}, zone, from, from + length, false, 5000, &cache);
            // A day or more holds the daily rules' occurrences at least.
            QVERIFY(length < 86400 || fresh.items.size() >= 3);
            QCOMPARE(kept.items.size(), fresh.items.size());
            for (int i = 0; i < fresh.items.size(); ++i) {
                QCOMPARE(kept.items.at(i).reminder, fresh.items.at(i).reminder);
                QCOMPARE(kept.items.at(i).moment, fresh.items.at(i).moment);
                QCOMPARE(kept.items.at(i).notifyAt, fresh.items.at(i).notifyAt);
            }
            QCOMPARE(kept.truncated, fresh.truncated);
        }
    }
    // The next occurrence of each record, kept between answers, as the clock moves on past
    // occurrences and past the ends of the counted and the ending rules.
    OccurrenceCache next;
    for (qint64 now = start; now < start + 365 * 86400; now += 7 * 3600 + 13 * 60) {
        for (const Reminder &reminder : qAsConst(reminders)) {
            Reminder fresh = reminder;
            Reminder kept = reminder;
            OccurrenceList::setNextOccurrence(&fresh, zone, now);
            OccurrenceList::setNextOccurrence(&kept, zone, now, &next);
            QCOMPARE(kept.nextOccurrence, fresh.nextOccurrence);
            QVERIFY(!fresh.nextOccurrence || *fresh.nextOccurrence >= now);
        }
    }
}

QTEST_GUILESS_MAIN(TestOccurrenceList)
#include "tst_occurrencelist.moc"
