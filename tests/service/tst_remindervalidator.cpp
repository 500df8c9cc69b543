// Reminder times read by hand, against Qt's own date parser.
#include "remindervalidator.h"

#include <QtTest>

using tavlo::service::ReminderValidator;

class TestReminderValidator : public QObject
{
    Q_OBJECT

private slots:
    void timesReadAsQtReadsThem();
};

void TestReminderValidator::timesReadAsQtReadsThem()
{
    const QString format = QStringLiteral("HH:mm:ss");
    for (int second = 0; second < 24 * 3600; ++second) {
        const QString text = QTime(0, 0).addSecs(second).toString(format);
        QCOMPARE(ReminderValidator::parseTime(text), QTime::fromString(text, format));
    }
    for (const char *text : {"24:00:00", "23:60:00", "23:59:60", "9:05:00", "09:05", "09:05:00 ", "09-05-00",
                             "۰۹:۰۵:۰۰", "", "0a:00:00"}) {
        QVERIFY2(!ReminderValidator::parseTime(QString::fromUtf8(text)).isValid(), text);
        QVERIFY2(!QTime::fromString(QString::fromUtf8(text), format).isValid(), text);
    }
}

QTEST_GUILESS_MAIN(TestReminderValidator)
#include "tst_remindervalidator.moc"
