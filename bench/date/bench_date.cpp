// Conversion speed of the Jalali engine beside ICU's persian calendar and Qt's QCalendar, on the
// same days (every day from 1900-01-01 to 2100-12-31), ending with a table of throughput ratios.
#include "date/cjalalidate.h"
#include "date/lunarcalendar.h"

#include <QCalendar>
#include <QDate>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

using tavlo::date::CJalaliDate;

namespace {

// The Julian Day number of 1970-01-01, where ICU's count of milliseconds begins.
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr double MillisecondsPerDay = 86400000.0;

// One calendar day in the forms the benchmarks take as input, worked out beforehand so that no
// timed loop pays for preparing it. For 2000-03-20 the Jalali fields hold 1379, 1, 1 and julianDay
// is 2451624.
struct Day
{
    int gy, gm, gd; // Gregorian
    int jy, jm, jd; // Jalali
    int hy, hm, hd; // Hijri, Iran's reckoning
    qint64 julianDay;
    UDate noon; // ICU's instant of the day, noon UTC
    QDate date;
};

// Builds the list on the first call and returns the same one afterwards. The range gives 201 * 365
// + 49 leap days = 73414 entries. Cursor hands out references into it, so it must stay unchanged
// once built.
const std::vector<Day> &days()
{
    static const std::vector<Day> list = [] {
        std::vector<Day> v;
        for (qint64 julianDay = QDate(1900, 1, 1).toJulianDay();
             julianDay <= QDate(2100, 12, 31).toJulianDay(); ++julianDay) {
            Day day;
            day.julianDay = julianDay;
            day.date = QDate::fromJulianDay(julianDay);
            day.gy = day.date.year();
            day.gm = day.date.month();
            day.gd = day.date.day();
            // The Jalali and Hijri numbers come from the engine being measured, and the ICU and Qt
            // benchmarks that start from such numbers are fed them too. sameAnswers compares the
            // Jalali ones with ICU; the Hijri ones are not compared.
            CJalaliDate::fromJulianDay(julianDay, day.jy, day.jm, day.jd);
            const tavlo::date::LunarCalendar::Date hijri =
                tavlo::date::LunarCalendar::fromJulianDay(julianDay);
            day.hy = hijri.year;
            day.hm = hijri.month;
            day.hd = hijri.day;
            // The half day moves the instant from midnight to noon: 1970-01-01 gives (0 + 0.5) *
            // 86400000 = 43200000. fromGregorian and fromPersian also set 12:00, so sameAnswers
            // can compare instants for equality.
            day.noon = (double(julianDay - UnixEpochJulianDay) + 0.5) * MillisecondsPerDay;
            v.push_back(day);
        }
        return v;
    }();
    return list;
}

// Walks the day list round and round, one day per benchmark iteration.
class Cursor
{
public:
    // Each benchmark run makes its own Cursor, so all three libraries start at 1900-01-01 and meet
    // the days in the same order. The returned reference stays valid because the list is static.
    const Day &next()
    {
        const Day &day = m_days[m_index];
        // The wrap is a compare and a reset, not a remainder, which keeps the cursor's own share
        // of the timed loop small.
        if (++m_index == m_days.size())
            m_index = 0;
        return day;
    }

private:
    // Fetched when the Cursor is made, ahead of the timed loop, so building the list is not timed.
    const std::vector<Day> &m_days = days();
    size_t m_index = 0;
};

// The ICU objects the benchmarks share, all set to GMT. Calendars are mutable: each conversion
// overwrites the fields of the calendar it uses, so this set serves one thread at a time.
struct Icu
{
    Icu()
    {
        // One status runs through the whole set-up. ICU calls that take a status do nothing once
        // it holds a failure, so the single check at the end covers them.
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the zone it is given, while getGMT returns one that ICU
        // keeps, hence the clone.
        persian.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                    icu::Locale("en@calendar=persian"), status));
        gregorian = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
        // Proleptic Gregorian on the whole range, like QDate.
        gregorian->setGregorianChange(-1e300, status);
        islamic.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                    icu::Locale("en@calendar=islamic-civil"), status));
        persianFormat = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("y/MM/dd"),
                                                                icu::Locale("en@calendar=persian"), status);
        // The formatter copies this zone, so no clone is needed. Without the call it would use the
        // host's zone, and at UTC+13 noon UTC is already 01:00 on the next day.
        persianFormat->setTimeZone(*icu::TimeZone::getGMT());
        gregorianFormat = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString("y/MM/dd"), icu::Locale("en@calendar=gregorian"), status);
        gregorianFormat->setTimeZone(*icu::TimeZone::getGMT());
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "ICU set-up failed: %s\n", u_errorName(status));
            std::exit(1);
        }
    }

    // Returns noon UTC of the day. clear() drops what the previous conversion left, including
    // seconds and milliseconds, which set() does not touch here. ICU counts months from 0, so
    // March goes in as 2.
    UDate fromGregorian(int y, int m, int d)
    {
        UErrorCode status = U_ZERO_ERROR;
        gregorian->clear();
        gregorian->set(y, m - 1, d, 12, 0);
        return gregorian->getTime(status);
    }

    // The Persian counterpart of fromGregorian: 1379, 1, 1 is set as year 1379, month 0, day 1 at
    // 12:00 and comes back as noon UTC of 2000-03-20.
    UDate fromPersian(int y, int m, int d)
    {
        UErrorCode status = U_ZERO_ERROR;
        persian->clear();
        persian->set(y, m - 1, d, 12, 0);
        return persian->getTime(status);
    }

    // Moves the given calendar to the instant and reads the date back, with the month counted from
    // 1 again. The extended year is a single running number that needs no era beside it.
    static void fields(icu::Calendar &calendar, UDate time, int &y, int &m, int &d)
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar.setTime(time, status);
        y = calendar.get(UCAL_EXTENDED_YEAR, status);
        m = calendar.get(UCAL_MONTH, status) + 1;
        d = calendar.get(UCAL_DATE, status);
    }

    std::unique_ptr<icu::Calendar> persian;
    std::unique_ptr<icu::Calendar> islamic;
    std::unique_ptr<icu::GregorianCalendar> gregorian;
    std::unique_ptr<icu::SimpleDateFormat> persianFormat;
    std::unique_ptr<icu::SimpleDateFormat> gregorianFormat;
};

// The first call, in sameAnswers, does the costly set-up before any timing. The benchmarks fetch
// the reference ahead of their loops.
Icu &icu()
{
    static Icu instance;
    return instance;
}

const QCalendar &jalaliCalendar()
{
    static const QCalendar calendar(QCalendar::System::Jalali);
    return calendar;
}

// Gives the same text as ICU's "y/MM/dd" here, because the Jalali years 1278 to 1479 and the
// Gregorian years 1900 to 2100 all have four digits. sameAnswers relies on that when it compares
// whole strings.
const QString &dateFormat()
{
    static const QString format = QStringLiteral("yyyy/MM/dd");
    return format;
}

// --- Gregorian numbers to Jalali numbers ---------------------------------------------------------

void gregorianToJalaliOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        const Day &day = cursor.next();
        int y, m, d;
        // The Julian Day is the bridge between the calendars: 2000-03-20 becomes 2451624, which
        // becomes 1379, 1, 1.
        CJalaliDate::fromJulianDay(CJalaliDate::gregorianToJulianDay(day.gy, day.gm, day.gd), y, m, d);
        // The sum depends on all three numbers, so the compiler cannot drop the work behind any of
        // them.
        benchmark::DoNotOptimize(y + m + d);
    }
    // One iteration converts one day. The library turns this count into the items_per_second
    // counter that RatioReporter collects; without it the group would be missing from the closing
    // table.
    state.SetItemsProcessed(state.iterations());
}

void gregorianToJalaliIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        int y, m, d;
        // Two calendars take part: the Gregorian one turns the numbers into an instant, then the
        // Persian one splits that instant.
        Icu::fields(*lib.persian, lib.fromGregorian(day.gy, day.gm, day.gd), y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void gregorianToJalaliQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // The QDate is built inside the loop because the conversion starts from plain numbers;
        // dayToJalaliQt starts from a ready QDate instead.
        const QCalendar::YearMonthDay parts = calendar.partsFromDate(QDate(day.gy, day.gm, day.gd));
        benchmark::DoNotOptimize(parts.year + parts.month + parts.day);
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Day (Julian Day, ICU instant, QDate) to Jalali numbers: each library's own day type -----------

void dayToJalaliOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        int y, m, d;
        // Starts from the same ready QDate as dayToJalaliQt.
        CJalaliDate::fromGregorian(cursor.next().date, y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void dayToJalaliIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        int y, m, d;
        // The instant was computed with the day list, so only setting the calendar and reading its
        // fields is timed.
        Icu::fields(*lib.persian, cursor.next().noon, y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void dayToJalaliQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    for (auto _ : state) {
        const QCalendar::YearMonthDay parts = calendar.partsFromDate(cursor.next().date);
        benchmark::DoNotOptimize(parts.year + parts.month + parts.day);
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Jalali numbers to Gregorian numbers ---------------------------------------------------------

void jalaliToGregorianOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        const Day &day = cursor.next();
        int y, m, d;
        // The way back over the Julian Day: 1379, 1, 1 becomes 2451624, which becomes 2000-03-20.
        CJalaliDate::julianDayToGregorian(CJalaliDate::toJulianDay(day.jy, day.jm, day.jd), y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToGregorianIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        int y, m, d;
        // The Persian calendar produces the instant and the Gregorian one splits it, the reverse
        // of gregorianToJalaliIcu.
        Icu::fields(*lib.gregorian, lib.fromPersian(day.jy, day.jm, day.jd), y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToGregorianQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    for (auto _ : state) {
        const Day &day = cursor.next();
        int y, m, d;
        // getDate splits by the Gregorian calendar, which completes the conversion to Gregorian
        // numbers.
        calendar.dateFromParts(day.jy, day.jm, day.jd).getDate(&y, &m, &d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Jalali numbers to day -------------------------------------------------------------------------

void jalaliToDayOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        const Day &day = cursor.next();
        benchmark::DoNotOptimize(CJalaliDate::toJulianDay(day.jy, day.jm, day.jd));
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToDayIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // The result stays an ICU instant; turning it into a Julian Day would charge ICU for extra
        // work.
        benchmark::DoNotOptimize(lib.fromPersian(day.jy, day.jm, day.jd));
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToDayQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // A QDate holds its Julian Day, so nearly all the cost lies in dateFromParts.
        benchmark::DoNotOptimize(calendar.dateFromParts(day.jy, day.jm, day.jd).toJulianDay());
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Through strings: Gregorian numbers to a Jalali date string -----------------------------------

void gregorianToJalaliStringOurs(benchmark::State &state)
{
    Cursor cursor;
    // Made once outside the loop, so only the conversion and the making of its string are timed.
    const CJalaliDate engine;
    for (auto _ : state) {
        const Day &day = cursor.next();
        benchmark::DoNotOptimize(engine.gregorianToJalali(day.gy, day.gm, day.gd));
    }
    state.SetItemsProcessed(state.iterations());
}

void gregorianToJalaliStringIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // format() appends to the string it is given, so a reused one would grow with every day.
        icu::UnicodeString text;
        lib.persianFormat->format(lib.fromGregorian(day.gy, day.gm, day.gd), text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void gregorianToJalaliStringQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    const QString &format = dateFormat();
    for (auto _ : state) {
        const Day &day = cursor.next();
        benchmark::DoNotOptimize(QDate(day.gy, day.gm, day.gd).toString(format, calendar));
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Through strings: Jalali numbers to a Gregorian date string -----------------------------------

void jalaliToGregorianStringOurs(benchmark::State &state)
{
    Cursor cursor;
    const CJalaliDate engine;
    for (auto _ : state) {
        const Day &day = cursor.next();
        benchmark::DoNotOptimize(engine.jalaliToGregorian(day.jy, day.jm, day.jd));
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToGregorianStringIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        icu::UnicodeString text;
        // The formatter works on a Gregorian calendar of its own; fromPersian uses only the shared
        // Persian one.
        lib.gregorianFormat->format(lib.fromPersian(day.jy, day.jm, day.jd), text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void jalaliToGregorianStringQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = jalaliCalendar();
    const QString &format = dateFormat();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // With no calendar passed, toString writes the Gregorian date.
        benchmark::DoNotOptimize(calendar.dateFromParts(day.jy, day.jm, day.jd).toString(format));
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Hijri: Iran's table (the tabular rule outside it) against ICU's and Qt's tabular calendar -----
// Different reckonings, so the answers differ on some days; the work per day is what is timed.

const QCalendar &islamicCalendar()
{
    static const QCalendar calendar(QCalendar::System::IslamicCivil);
    return calendar;
}

void dayToHijriOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        const tavlo::date::LunarCalendar::Date h =
            tavlo::date::LunarCalendar::fromGregorian(cursor.next().date);
        benchmark::DoNotOptimize(h.year + h.month + h.day);
    }
    state.SetItemsProcessed(state.iterations());
}

void dayToHijriIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        int y, m, d;
        Icu::fields(*lib.islamic, cursor.next().noon, y, m, d);
        benchmark::DoNotOptimize(y + m + d);
    }
    state.SetItemsProcessed(state.iterations());
}

void dayToHijriQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = islamicCalendar();
    for (auto _ : state) {
        const QCalendar::YearMonthDay parts = calendar.partsFromDate(cursor.next().date);
        benchmark::DoNotOptimize(parts.year + parts.month + parts.day);
    }
    state.SetItemsProcessed(state.iterations());
}

void hijriToDayOurs(benchmark::State &state)
{
    Cursor cursor;
    for (auto _ : state) {
        const Day &day = cursor.next();
        benchmark::DoNotOptimize(tavlo::date::LunarCalendar::toJulianDay(day.hy, day.hm, day.hd));
    }
    state.SetItemsProcessed(state.iterations());
}

void hijriToDayIcu(benchmark::State &state)
{
    Cursor cursor;
    Icu &lib = icu();
    for (auto _ : state) {
        const Day &day = cursor.next();
        UErrorCode status = U_ZERO_ERROR;
        // The same steps as fromPersian, on the Hijri calendar. A day 30 in a month that has 29
        // days here rolls over into the next month, since ICU calendars are lenient by default, so
        // no clamp is needed.
        lib.islamic->clear();
        lib.islamic->set(day.hy, day.hm - 1, day.hd, 12, 0);
        benchmark::DoNotOptimize(lib.islamic->getTime(status));
    }
    state.SetItemsProcessed(state.iterations());
}

void hijriToDayQt(benchmark::State &state)
{
    Cursor cursor;
    const QCalendar &calendar = islamicCalendar();
    for (auto _ : state) {
        const Day &day = cursor.next();
        // Iran's month may have 30 days where Qt's has 29. Qt would answer such a day with an
        // invalid date, skipping the work to be timed. Every Hijri month has at least 29 days, so
        // 30 becomes 29 and the date is valid.
        benchmark::DoNotOptimize(calendar.dateFromParts(day.hy, day.hm, qMin(day.hd, 29)).toJulianDay());
    }
    state.SetItemsProcessed(state.iterations());
}

// One conversion with its benchmark for each library. The name is the stem of three benchmark
// names, to which main adds /ours, /icu and /qcalendar.
struct Group
{
    const char *name;
    void (*ours)(benchmark::State &);
    void (*icu)(benchmark::State &);
    void (*qt)(benchmark::State &);
};

// The order here is both the order of registration and the order of rows in the closing table. A
// new conversion needs only a new entry.
const Group groups[] = {
    {"gregorian_to_jalali/numbers", gregorianToJalaliOurs, gregorianToJalaliIcu, gregorianToJalaliQt},
    {"day_to_jalali/numbers", dayToJalaliOurs, dayToJalaliIcu, dayToJalaliQt},
    {"jalali_to_gregorian/numbers", jalaliToGregorianOurs, jalaliToGregorianIcu, jalaliToGregorianQt},
    {"jalali_to_day/numbers", jalaliToDayOurs, jalaliToDayIcu, jalaliToDayQt},
    {"day_to_hijri/numbers", dayToHijriOurs, dayToHijriIcu, dayToHijriQt},
    {"hijri_to_day/numbers", hijriToDayOurs, hijriToDayIcu, hijriToDayQt},
    {"gregorian_to_jalali/string", gregorianToJalaliStringOurs, gregorianToJalaliStringIcu,
     gregorianToJalaliStringQt},
    {"jalali_to_gregorian/string", jalaliToGregorianStringOurs, jalaliToGregorianStringIcu,
     jalaliToGregorianStringQt},
};

// Before timing anything: ICU must give our answers on every day, or the race is void. Qt 5.15's
// Jalali calendar follows another arithmetic that puts a few year turns one day off (1436/1437 and
// 1469/1470 in this range); its work per day is the same, so it is timed all the same.
bool sameAnswers()
{
    Icu &lib = icu();
    const CJalaliDate engine;
    int icuMismatches = 0, qtMismatches = 0;
    for (const Day &day : days()) {
        int y, m, d;
        Icu::fields(*lib.persian, lib.fromGregorian(day.gy, day.gm, day.gd), y, m, d);
        icu::UnicodeString icuJalali, icuGregorian;
        lib.persianFormat->format(day.noon, icuJalali);
        lib.gregorianFormat->format(day.noon, icuGregorian);
        const QString ours = engine.gregorianToJalali(day.gy, day.gm, day.gd);
        const QString oursBack = engine.jalaliToGregorian(day.jy, day.jm, day.jd);
        // Covers the numbers, the instant and both strings. The instants can be compared with ==
        // because they are whole milliseconds, which a double holds exactly at this size. ICU's
        // buffer need not end in a null character, so its length is passed along.
        const bool icuAgrees =
            y == day.jy && m == day.jm && d == day.jd &&
            lib.fromPersian(day.jy, day.jm, day.jd) == day.noon &&
            ours == QString::fromUtf16(icuJalali.getBuffer(), icuJalali.length()) &&
            oursBack == QString::fromUtf16(icuGregorian.getBuffer(), icuGregorian.length());
        // The count goes up only on a mismatch, and only the first five days are printed; the rest
        // are still counted.
        if (!icuAgrees && ++icuMismatches <= 5)
            std::fprintf(stderr, "ICU differs on %s\n", qPrintable(day.date.toString(Qt::ISODate)));

        const QCalendar::YearMonthDay qt = jalaliCalendar().partsFromDate(day.date);
        // Qt's numbers and both of its strings are checked, and a day counts once however many of
        // them differ.
        if (qt.year != day.jy || qt.month != day.jm || qt.day != day.jd ||
            ours != day.date.toString(dateFormat(), jalaliCalendar()) ||
            oursBack != day.date.toString(dateFormat()))
            ++qtMismatches;
    }
    std::printf("%zu days: %d differ from ICU, %d from QCalendar\n", days().size(), icuMismatches,
                qtMismatches);
    // Only ICU mismatches stop the program; the Qt count is printed for information.
    return icuMismatches == 0;
}

// Keeps the items per second of every run for the closing table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Prints as usual, then stores each rate under its full benchmark name. Aggregates such as a
    // mean and failed runs are passed over. When a benchmark is repeated, the last repetition
    // replaces the earlier ones.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // The library has already divided this counter by the measured time, so the value is a
            // rate.
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end())
                m_rates[run.benchmark_name()] = rate->second.value;
        }
    }

    // Call it after the benchmarks have run. A ratio above 1 means our engine is faster: 5e7
    // items/s against ICU's 5e6 prints 10.0x. The ratio columns are 9 wide plus the x, to line up
    // with the headings of 10.
    void printRatios() const
    {
        std::printf("\n%-30s %14s %14s %14s %10s %10s\n", "conversion", "ours items/s", "ICU items/s",
                    "QCalendar/s", "ours/ICU", "ours/Qt");
        for (const Group &group : groups) {
            const double ours = rate(group.name, "ours");
            const double icu = rate(group.name, "icu");
            const double qt = rate(group.name, "qcalendar");
            // A rate of 0 means that no result was stored, for example because a command line
            // filter left the benchmark out. Skipping the row also avoids dividing by zero.
            if (ours <= 0 || icu <= 0 || qt <= 0)
                continue;
            std::printf("%-30s %14.4g %14.4g %14.4g %9.1fx %9.2fx\n", group.name, ours, icu, qt, ours / icu,
                        ours / qt);
        }
    }

private:
    // Rebuilds the name that main registered, such as day_to_jalali/numbers/icu. The suffixes must
    // match those in main, or the row silently disappears.
    double rate(const char *group, const char *library) const
    {
        const auto it = m_rates.find(std::string(group) + "/" + library);
        return it == m_rates.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_rates;
};

} // namespace

// Initialize takes the library's own options out of argv, so whatever remains is unknown and ends
// the program with 1, as does a mismatch with ICU. The check also builds the day list and the ICU
// objects before the first timing.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!sameAnswers())
        return 1;
    for (const Group &group : groups) {
        benchmark::RegisterBenchmark((std::string(group.name) + "/ours").c_str(), group.ours);
        benchmark::RegisterBenchmark((std::string(group.name) + "/icu").c_str(), group.icu);
        benchmark::RegisterBenchmark((std::string(group.name) + "/qcalendar").c_str(), group.qt);
    }
    // The reporter has to outlive the run, because the table is printed from the rates it
    // gathered.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
