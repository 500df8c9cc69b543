// Iran's lunar calendar: the whole table against the data file, the fallback rule against the
// recent record, an operator's table, and readers on other threads while it is replaced.
#include "date/lunarcalendar.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

using tavlo::date::LunarCalendar;

namespace {

// One line of the data file: a lunar month and the Gregorian day it starts on. A month's length is
// not stored; it is the distance to the next entry's start, so the last entry only closes the
// month before it.
struct MonthStart
{
    int year;
    int month;
    QDate start;
    // False when the line says the month was published in advance. Such months are left out when
    // the fallback rule is measured.
    bool observed;
};

// A reading of the data file of its own, so the test does not share the program's parser.
QVector<MonthStart> readRecord()
{
    QFile file(QStringLiteral(TAVLO_LUNAR_MONTHS_FILE));
    // An unreadable file gives an empty list. The callers check the size of what they got first,
    // since an empty record would make their loops pass without testing anything.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<MonthStart> months;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A leading star is dropped before the numbers are read, so "*1449/1" gives 1449 and 1.
        // The value() calls return an empty string for a missing part, which ends as a 0 or an
        // invalid date and not as an access out of range.
        QString yearMonth = parts.value(0);
        yearMonth.remove(QLatin1Char('*'));
        months.append({yearMonth.section(QLatin1Char('/'), 0, 0).toInt(),
                       yearMonth.section(QLatin1Char('/'), 1, 1).toInt(),
                       QDate::fromString(parts.value(1), Qt::ISODate),
                       !line.contains(QLatin1String("published in advance"))});
    }
    return months;
}

// Numbers are not padded, so expected values are written as "1440/9/1" and not "1440/09/01".
QString text(const LunarCalendar::Date &d)
{
    return QStringLiteral("%1/%2/%3").arg(d.year).arg(d.month).arg(d.day);
}

// The tabular calendar with a given set of leap years in the 30-year cycle and a given Julian
// Day for 1 Muharram 1.
LunarCalendar::Date tabular(qint64 julianDay, const std::set<int> &leapYears, qint64 epoch)
{
    // 30 years of 354 days and 11 leap days make 10631 days. Whole cycles are skipped by division,
    // then the loops take off years and months until the rest fits. The day must not lie before
    // the epoch, as the division would round a negative count towards zero.
    qint64 days = julianDay - epoch;
    int year = int(days / 10631) * 30 + 1;
    days %= 10631;
    for (;; ++year) {
        // (year - 1) % 30 + 1 maps a year to its place 1 to 30 in the cycle: 1440 gives 30, 1441
        // gives 1.
        const int length = leapYears.count((year - 1) % 30 + 1) ? 355 : 354;
        if (days < length)
            break;
        days -= length;
    }
    for (int month = 1;; ++month) {
        // Odd months have 30 days and even ones 29, which adds up to 354; month 12 takes the extra
        // day of a leap year. The year loop left fewer days than the year has, so this loop ends
        // by month 12.
        const int length = month % 2 == 1 || (month == 12 && leapYears.count((year - 1) % 30 + 1)) ? 30 : 29;
        if (days < length)
            return {year, month, int(days) + 1};
        days -= length;
    }
}

bool operator==(const LunarCalendar::Date &a, const LunarCalendar::Date &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

class TestLunarCalendar : public QObject
{
    Q_OBJECT

private slots:
    // The table is shared by the whole process. Resetting it here, and not only at the end of a
    // test, also covers a test that fails halfway with another table loaded.
    void cleanup() { LunarCalendar::resetTable(); }

    void everyDayOfTheTable();
    void knownDays_data();
    void knownDays();
    void fallbackIsTheTabularRuleClosestToTheRecentRecord();
    void operatorTable();
    void malformedTableChangesNothing_data();
    void malformedTableChangesNothing();
    void readersOnOtherThreadsWhileTheTableIsReplaced();
};

void TestLunarCalendar::everyDayOfTheTable()
{
    const QVector<MonthStart> record = readRecord();
    // Must come before first() and last(), which need a list that is not empty.
    QVERIFY(record.size() > 2000);
    QCOMPARE(LunarCalendar::tableBegin(), record.first().start);
    // The end is exclusive: the last entry's start is the first day the table does not cover.
    QCOMPARE(LunarCalendar::tableEnd(), record.last().start);
    for (int i = 0; i + 1 < record.size(); ++i) {
        const MonthStart &m = record[i];
        const int length = int(m.start.daysTo(record[i + 1].start));
        QCOMPARE(LunarCalendar::monthLength(m.year, m.month), length);
        for (int day = 1; day <= length; ++day) {
            const QDate date = m.start.addDays(day - 1);
            const LunarCalendar::Date h = LunarCalendar::fromGregorian(date);
            // Both directions are checked for each day, so an error in one cannot be hidden by the
            // same error in the other.
            if (!(h == LunarCalendar::Date{m.year, m.month, day}) ||
                LunarCalendar::toGregorian(m.year, m.month, day) != date)
                QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3/%4/%5")
                                     .arg(date.toString(Qt::ISODate), text(h))
                                     .arg(m.year)
                                     .arg(m.month)
                                     .arg(day)));
        }
        // A day past the month's end must be refused, not rolled over into the next month.
        QVERIFY(!LunarCalendar::toGregorian(m.year, m.month, length + 1).isValid());
    }
}

void TestLunarCalendar::knownDays_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("hijri");
    QTest::newRow("1 Ramadan 1440") << QDate(2019, 5, 7) << "1440/9/1";
    QTest::newRow("Nowruz 1398") << QDate(2019, 3, 21) << "1440/7/14";
    QTest::newRow("18 December 2026") << QDate(2026, 12, 18) << "1448/7/8";
    // This row and the three below stand on both sides of each table edge, where table and tabular
    // rule must join without a repeated or missing day.
    QTest::newRow("last day of the table") << QDate(2028, 5, 24) << "1449/12/29";
    QTest::newRow("after the table") << QDate(2028, 5, 25) << "1450/1/1";
    QTest::newRow("first day of the table") << QDate(1848, 11, 28) << "1265/1/1";
    QTest::newRow("before the table") << QDate(1848, 11, 27) << "1264/12/29";
    // An invalid date gives all zeros. The way back is not tried for it.
    QTest::newRow("invalid") << QDate() << "0/0/0";
}

void TestLunarCalendar::knownDays()
{
    QFETCH(QDate, date);
    QFETCH(QString, hijri);
    const LunarCalendar::Date h = LunarCalendar::fromGregorian(date);
    QCOMPARE(text(h), hijri);
    if (date.isValid())
        QCOMPARE(LunarCalendar::toGregorian(h.year, h.month, h.day), date);
}

void TestLunarCalendar::fallbackIsTheTabularRuleClosestToTheRecentRecord()
{
    // The observed record of the last 30 years against the four leap-year patterns of the
    // tabular calendar, each with the Thursday, Friday and Saturday epochs.
    const QVector<MonthStart> record = readRecord();
    QVector<QPair<qint64, LunarCalendar::Date>> days;
    // The length of month i depends on the start of month i + 1, so that start has to be observed
    // as well.
    for (int i = 0; i + 1 < record.size() && record[i + 1].observed; ++i) {
        if (record[i].year < 1418)
            continue;
        for (QDate d = record[i].start; d < record[i + 1].start; d = d.addDays(1))
            days.append(
                {d.toJulianDay(), {record[i].year, record[i].month, int(record[i].start.daysTo(d)) + 1}});
    }
    QVERIFY(days.size() > 10000);
    const std::vector<std::pair<const char *, std::set<int>>> patterns{
        {"15th year", {2, 5, 7, 10, 13, 15, 18, 21, 24, 26, 29}},
        {"16th year", {2, 5, 7, 10, 13, 16, 18, 21, 24, 26, 29}},
        {"8th, 19th and 27th", {2, 5, 8, 10, 13, 16, 19, 21, 24, 27, 29}},
        {"8th, 11th, 19th, 27th and 30th", {2, 5, 8, 11, 13, 16, 19, 21, 24, 27, 30}}};
    const std::vector<std::pair<const char *, qint64>> epochs{
        {"Thursday", 1948439}, {"Friday", 1948440}, {"Saturday", 1948441}};
    // Starting at -1 lets the first combination win even with no agreement, so the pointer in
    // bestRule is set before it is used below. On a tie the earlier combination stays.
    int best = -1;
    std::pair<const std::set<int> *, qint64> bestRule{nullptr, 0};
    for (const auto &[patternName, leapYears] : patterns) {
        for (const auto &[epochName, epoch] : epochs) {
            int agree = 0;
            // Each comparison adds 1 or 0, which makes the sum the number of days the rule gets
            // right.
            for (const auto &[julianDay, expected] : qAsConst(days))
                agree += tabular(julianDay, leapYears, epoch) == expected;
            qInfo("leap years in the %s, %s epoch: %.1f%% of %d days", patternName, epochName,
                  100.0 * agree / days.size(), int(days.size()));
            if (agree > best) {
                best = agree;
                bestRule = {&leapYears, epoch};
            }
        }
    }
    // The fallback is that rule, on every day of the first 2000 years.
    for (qint64 jd = 1948440; jd < 1948440 + 2000 * 354; ++jd) {
        const LunarCalendar::Date h = LunarCalendar::tabularFromJulianDay(jd);
        if (!(h == tabular(jd, *bestRule.first, bestRule.second)) ||
            LunarCalendar::tabularToJulianDay(h.year, h.month, h.day) != jd)
            QFAIL(qPrintable(QStringLiteral("Julian Day %1: %2").arg(jd).arg(text(h))));
    }
}

void TestLunarCalendar::operatorTable()
{
    QString error;
    // The text covers comment lines, a comment after the date and a starred month. Its last line
    // only ends Muharram 1449: 7 June to 6 July gives the 29 days checked below.
    QVERIFY2(LunarCalendar::loadTableText("# next year's calendar\n"
                                          "1448/12 2027-05-08 # printed\n"
                                          "*1449/1 2027-06-07\n"
                                          "1449/2 2027-07-06\n",
                                          &error),
             qPrintable(error));
    // 8 May is day 1, so 6 June is day 30. The built-in table already has 1449/1/1 on this day,
    // which makes it the day that tells the two tables apart.
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 6, 6))), QStringLiteral("1448/12/30"));
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 6, 7))), QStringLiteral("1449/1/1"));
    QCOMPARE(LunarCalendar::monthLength(1449, 1), 29);
    // Outside it the tabular rule carries on from its last month without a gap.
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 7, 6))), QStringLiteral("1449/2/1"));
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 5, 7))), QStringLiteral("1448/11/30"));
    LunarCalendar::resetTable();
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 6, 6))), QStringLiteral("1449/1/1"));
}

void TestLunarCalendar::malformedTableChangesNothing_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("error");
    // The good first lines would move Muharram 1449; none of them may be taken.
    const QByteArray good = "1448/12 2027-05-08\n1449/1 2027-06-07\n";
    QTest::newRow("text") << QByteArray(good + "1449/2 next July\n") << "line 3:";
    QTest::newRow("a month left out") << QByteArray(good + "1449/3 2027-08-05\n") << "line 3:";
    // 7 June to 5 July is 28 days, and a lunar month has 29 or 30.
    QTest::newRow("a 28-day month") << QByteArray(good + "1449/2 2027-07-05\n") << "line 3:";
    QTest::newRow("no such day") << QByteArray("1448/12 2027-02-29\n" + good) << "line 1:";
    QTest::newRow("month 0") << QByteArray("1449/0 2027-06-07\n") << "line 1:";
    // One start gives no month length, so a table needs a second line to close the first month.
    QTest::newRow("a single line") << QByteArray("1449/1 2027-06-07\n") << "at least two";
    QTest::newRow("empty") << QByteArray() << "at least two";
}

void TestLunarCalendar::malformedTableChangesNothing()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("months.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(table);
    // Closing writes out the buffered text before loadTable opens the file by name.
    file.close();
    QString message;
    QVERIFY(!LunarCalendar::loadTable(file.fileName(), &message));
    QVERIFY2(message.contains(error), qPrintable(message));
    // Had the good lines been taken before the bad one was met, this day would read 1448/12/30.
    QCOMPARE(text(LunarCalendar::fromGregorian(QDate(2027, 6, 6))), QStringLiteral("1449/1/1"));
    QVERIFY(!LunarCalendar::loadTable(dir.filePath(QStringLiteral("missing.txt")), &message));
}

void TestLunarCalendar::readersOnOtherThreadsWhileTheTableIsReplaced()
{
    // Each reader sees the built-in table or the loaded one, never a mixture or a freed one.
    const QByteArray other = "1448/12 2027-05-08\n1449/1 2027-06-07\n1449/2 2027-07-06\n";
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The two tables disagree on this day, so each of the two accepted answers belongs
                // to one of them and a different text is counted as wrong.
                const QString h = text(LunarCalendar::fromGregorian(QDate(2027, 6, 6)));
                if (h != QLatin1String("1449/1/1") && h != QLatin1String("1448/12/30"))
                    ++wrong;
            }
        });
    }
    QString error;
    for (int i = 0; i < 200; ++i) {
        QVERIFY(LunarCalendar::loadTableText(other, &error));
        LunarCalendar::resetTable();
    }
    // The threads hold references to stop and wrong, so they are told to end and joined before the
    // count is read and before these locals go away.
    stop = true;
    for (std::thread &t : readers)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestLunarCalendar)
#include "tst_lunarcalendar.moc"
