// Expansion of 1 000 repeating reminders over a two-day range, the work of one occurrences query
// for a busy account, beside the same reminders as one-time ones (the floor: read the rule, place
// one moment). Ends with RATIO lines for bench/run.
#include "date/recurrencerule.h"

#include <QDateTime>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using tavlo::date::RecurrenceRule;

namespace {

struct Reminder
{
    QString rule;
    QDate start;
    QTime time;
};

const QTimeZone &zone()
{
    static const QTimeZone tehran("Asia/Tehran");
    return tehran;
}

const QDateTime &rangeStart()
{
    static const QDateTime from(QDate(2026, 12, 18), QTime(0, 0), zone());
    return from;
}

enum class Mix
{
    Once,
    Presets,
    WithImported,
};

// What the form makes, and with it imported rules: one that counts its occurrences (COUNT: it
// cannot skip ahead, so each expansion walks from its start) and a plain Gregorian one. Started
// over the last five years.
std::vector<Reminder> reminders(Mix mix)
{
    const QString rules[] = {
        RecurrenceRule::daily().toString(),
        RecurrenceRule::weekly({6, 1}).toString(),
        RecurrenceRule::jalaliMonthly(15).toString(),
        RecurrenceRule::jalaliMonthly(31).toString(),
        RecurrenceRule::jalaliYearly(12, 30).toString(),
        RecurrenceRule::gregorianYearly(2, 29).toString(),
        QStringLiteral("FREQ=WEEKLY;BYDAY=TU;COUNT=520"),
        QStringLiteral("FREQ=MONTHLY;BYDAY=1SA"),
    };
    const int kinds = mix == Mix::WithImported ? 8 : 6;
    std::vector<Reminder> list;
    for (int i = 0; i < 1000; ++i) {
        list.push_back({mix == Mix::Once ? QString() : rules[i % kinds],
                        rangeStart().date().addDays(-(i * 37 % 1826)), QTime(8 + i % 12, i % 60)});
    }
    return list;
}

qint64 expand(const std::vector<Reminder> &list)
{
    const QDateTime to = rangeStart().addDays(2);
    qint64 found = 0;
    for (const Reminder &r : list) {
        const RecurrenceRule rule = RecurrenceRule::fromString(r.rule);
        found += rule.occurrences(r.start, r.time, zone(), rangeStart(), to).moments.size();
    }
    return found;
}

void run(benchmark::State &state, Mix mix)
{
    const std::vector<Reminder> list = reminders(mix);
    // A service expands the same stored rules at every poll: measured warm, after the first
    // query has checked each rule once and walked each counted one to its end.
    qint64 found = expand(list);
    for (auto _ : state)
        benchmark::DoNotOptimize(found = expand(list));
    state.counters["occurrences"] = double(found);
}

void BM_Presets(benchmark::State &state)
{
    run(state, Mix::Presets);
}

void BM_WithImported(benchmark::State &state)
{
    run(state, Mix::WithImported);
}

void BM_Once(benchmark::State &state)
{
    run(state, Mix::Once);
}

BENCHMARK(BM_Presets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithImported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Once)->Unit(benchmark::kMillisecond);

class Collector : public benchmark::ConsoleReporter
{
public:
    // No colours: their escape codes would run into the RATIO lines.
    Collector()
        : ConsoleReporter(OO_None)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Both run in milliseconds.
            const double ms = run.GetAdjustedRealTime();
            const std::string name = run.benchmark_name();
            if (name.find("Presets") != std::string::npos)
                presets = ms;
            else if (name.find("WithImported") != std::string::npos)
                withImported = ms;
            else if (name.find("Once") != std::string::npos)
                once = ms;
        }
    }
    double presets = 0;
    double withImported = 0;
    double once = 0;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (collector.once > 0) {
        std::printf("RATIO\t1 000 form rules over 2 days vs one-time (ms per query)\t%.3f\t%.3f\t%.2f\t-\n",
                    collector.presets, collector.once, collector.presets / collector.once);
        std::printf("RATIO\t1 000 rules, a quarter imported, over 2 days vs one-time (ms per "
                    "query)\t%.3f\t%.3f\t%.2f\t-\n",
                    collector.withImported, collector.once, collector.withImported / collector.once);
    }
    return 0;
}
