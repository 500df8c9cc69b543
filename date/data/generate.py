#!/usr/bin/env python3
"""Turns the calendar data files into C++ tables at build time.

  generate.py lunar MONTHS_FILE OUT.cpp      the Iranian lunar month starts
  generate.py occasions OCCASIONS_FILE OUT.cpp  the official occasions

The checks match those of the program's own readers, so a file the build accepts is one the
service accepts with --lunar-months, and a wrong edit fails the build with its line.
"""
import datetime
import json
import re
import sys

LINE = re.compile(r'^\*?(\d{1,4})/(\d{1,2})\s+(\d{4})-(\d{2})-(\d{2})\s*(#.*)?$')
# QDate's Julian Day of 0001-01-01 (proleptic Gregorian) is 1721426.
JD_OF_ORDINAL_1 = 1721426

CALENDARS = {'Persian': 'Jalali', 'Hijri': 'Hijri', 'Gregorian': 'Gregorian'}
RULES = {
    'simple': 'Simple',
    'end of month': 'EndOfMonth',
    'nth weekday of month': 'NthWeekday',
    'last weekday of month': 'LastWeekday',
    'single event': 'SingleEvent',
    'nth day from': 'NthDayFrom',
}
# Afghanistan's calendar and the former Iranian entries are not Iran's official calendar.
KINDS = {'Iran': 'Iran', 'AncientIran': 'AncientIran', 'International': 'International'}


def fail(path, line, message):
    sys.exit('%s:%s: %s' % (path, line, message))


def lunar(path, out):
    starts = []
    first = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            text = raw.strip()
            if not text or text.startswith('#'):
                continue
            m = LINE.match(text)
            if not m:
                fail(path, number, 'expected "year/month YYYY-MM-DD # sources"')
            year, month = int(m.group(1)), int(m.group(2))
            try:
                day = datetime.date(int(m.group(3)), int(m.group(4)), int(m.group(5)))
            except ValueError:
                fail(path, number, 'no such Gregorian date')
            jd = day.toordinal() - 1 + JD_OF_ORDINAL_1
            if first is None:
                if not 1 <= month <= 12:
                    fail(path, number, 'month outside 1 to 12')
                first = (year, month)
            else:
                expected = (first[0] * 12 + first[1] - 1 + len(starts))
                if year * 12 + month - 1 != expected:
                    fail(path, number, 'expected month %d/%d' % (expected // 12, expected % 12 + 1))
                length = jd - starts[-1]
                if length not in (29, 30):
                    fail(path, number, 'the month before has %d days, not 29 or 30' % length)
            starts.append(jd)
    if len(starts) < 2:
        fail(path, 0, 'needs at least two month starts')
    with open(out, 'w', encoding='utf-8') as f:
        f.write('// Generated from %s by generate.py; do not edit.\n' % path.split('/')[-1])
        f.write('#include "date/lunarcalendar.h"\n\nnamespace tavlo::date {\n\n')
        f.write('const int LunarCalendar::BuiltInFirstYear = %d;\n' % first[0])
        f.write('const int LunarCalendar::BuiltInFirstMonth = %d;\n' % first[1])
        f.write('const int LunarCalendar::BuiltInStartCount = %d;\n' % len(starts))
        f.write('const qint32 LunarCalendar::BuiltInStarts[] = {\n')
        for i in range(0, len(starts), 12):
            f.write('    ' + ', '.join(str(s) for s in starts[i:i + 12]) + ',\n')
        f.write('};\n\n} // namespace tavlo::date\n')


def cstring(text):
    out = []
    for byte in text.encode('utf-8'):
        if byte in (0x22, 0x5C):
            out.append('\\' + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def occasions(path, out):
    with open(path, encoding='utf-8') as f:
        entries = json.load(f)['data']
    rows = []
    for index, e in enumerate(entries):
        where = 'entry %d (%s)' % (index, e.get('title', ''))
        kind = KINDS.get(e.get('type'))
        if kind is None:
            continue
        calendar = CALENDARS.get(e.get('calendar'))
        rule = RULES.get(e.get('rule'))
        if calendar is None or rule is None:
            fail(path, where, 'unknown calendar or rule')
        month = e.get('month', 0)
        if not 1 <= month <= 12 or not isinstance(e.get('title'), str):
            fail(path, where, 'month outside 1 to 12 or no title')
        fields = [calendar, rule, kind, month, e.get('day', 0), e.get('nth', 0), e.get('weekday', 0),
                  e.get('offset', 0), e.get('year', 0)]
        if rule in ('Simple', 'SingleEvent', 'NthDayFrom') and not 1 <= fields[4] <= 31:
            fail(path, where, 'day outside 1 to 31')
        if rule in ('NthWeekday', 'LastWeekday') and not 1 <= fields[6] <= 7:
            fail(path, where, 'weekday outside 1 to 7')
        if rule in ('NthWeekday', 'NthDayFrom') and fields[5] < 1:
            fail(path, where, 'nth must be positive')
        rows.append('    {OccasionCalendar::%s, OccasionCalendar::%s, OccasionCalendar::%s, %s, %s, %s, %s, %s, %s, %s,\n     %s},'
                    % tuple(fields[:3] + [str(v) for v in fields[3:]] + ['true' if e.get('holiday') else 'false',
                                                                         cstring(e['title'])]))
    with open(out, 'w', encoding='utf-8') as f:
        f.write('// Generated from %s by generate.py; do not edit.\n' % path.split('/')[-1])
        f.write('#include "date/occasioncalendar.h"\n\nnamespace tavlo::date {\n\n')
        f.write('const OccasionCalendar::Rule OccasionCalendar::BuiltInRules[] = {\n')
        f.write('\n'.join(rows) + '\n};\n')
        f.write('const int OccasionCalendar::BuiltInRuleCount = %d;\n\n} // namespace tavlo::date\n' % len(rows))


if __name__ == '__main__':
    if len(sys.argv) != 4 or sys.argv[1] not in ('lunar', 'occasions'):
        sys.exit(__doc__)
    (lunar if sys.argv[1] == 'lunar' else occasions)(sys.argv[2], sys.argv[3])
