#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

class QNetworkReply;

namespace tavlo::date::events {

// Today's occasions, the holiday flag and today's date in three calendars, from the web service.
// Reloads by itself shortly after every local midnight, so it never shows yesterday (within an
// hour of waking when the computer slept over midnight).
class TodayEvents : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList events READ getEvents NOTIFY eventsChanged)
    Q_PROPERTY(bool holiday READ isHoliday NOTIFY eventsChanged)
    Q_PROPERTY(QString islamicDate READ getIslamicDate NOTIFY eventsChanged)
    Q_PROPERTY(QString persianDate READ getPersianDate NOTIFY eventsChanged)
    Q_PROPERTY(QString gregorianDate READ getGregorianDate NOTIFY eventsChanged)
public:
    explicit TodayEvents(QObject *parent = nullptr);

    // The request path for today's Jalali date.
    static QString pathFor(const QString &year, const QString &month, const QString &day);
    // Milliseconds from now until the next reload (a second after the next local midnight).
    static qint64 msecsToNextReload();
    // How long the timer waits: until the next reload, but at most an hour.
    static qint64 msecsToNextWake();
    void applyReply(const QByteArray &body);

signals:
    void eventsChanged(QVariantList events, bool holiday);

public slots:
    void reload();
    QVariantList getEvents() const;
    bool isHoliday() const;
    QString getIslamicDate() const;
    QString getPersianDate() const;
    QString getGregorianDate() const;

private:
    void scheduleMidnightReload();

    QVariantList events;
    bool holiday = false;
    QString islamicDate;
    QString persianDate;
    QString gregorianDate;
    QTimer m_midnight;
    // The local date the timer last saw.
    QDate m_lastDate;
};

} // namespace tavlo::date::events
