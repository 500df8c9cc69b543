#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace tavlo::task {
class ShownState;
}

namespace tavlo::user {

// Greets the user on the Jalali anniversary of the birthday, at sign-in and at each midnight;
// with a notice of N days, each of the N days before it announces how many days are left.
// One balloon a day at most.
class BirthdayChecker : public QObject
{
    Q_OBJECT

public:
    explicit BirthdayChecker(QObject *parent = nullptr);

    // Where the day's greeting is remembered; none: greeted at every check.
    void setShownState(task::ShownState *state) { m_shown = state; }

    // The birthday is entered as a Jalali date: same Jalali month and day; an Esfand 30 birthday
    // falls on Esfand 29, the year's last day, in common years.
    static bool isJalaliAnniversary(const QDate &birthday, const QDate &today);
    // Days from today to the next Jalali anniversary within noticeDays (0 for today); -1 when
    // none falls within them.
    static int daysToAnniversary(const QDate &birthday, const QDate &today, int noticeDays);
    static QString greetingText(const QString &strName);
    // «سارا، ۳ روز دیگر تولد شماست!»: the number in Persian digits.
    static QString aheadText(const QString &strName, int days);

public slots:
    void checkBirthday(bool result, QString strMessage);

private:
    task::ShownState *m_shown = nullptr;
};

} // namespace tavlo::user
