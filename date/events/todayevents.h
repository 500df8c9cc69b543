#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

namespace tavlo::date::events {

// Today's occasions, the holiday flag and today's date in three calendars, computed on this
// computer from the calendar engine, so they show without the service. Iran's official occasions
// always; ancient Iranian festivals and international days when the user turned them on (stored
// under "calendar/kinds"). Recomputes by itself shortly after every local midnight (within an
// hour of waking when the computer slept over midnight).
class TodayEvents : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList events READ getEvents NOTIFY eventsChanged)
    Q_PROPERTY(QVariantList eventDetails READ getEventDetails NOTIFY eventsChanged)
    Q_PROPERTY(bool holiday READ isHoliday NOTIFY eventsChanged)
    Q_PROPERTY(QString islamicDate READ getIslamicDate NOTIFY eventsChanged)
    Q_PROPERTY(QString persianDate READ getPersianDate NOTIFY eventsChanged)
    Q_PROPERTY(QString gregorianDate READ getGregorianDate NOTIFY eventsChanged)
    Q_PROPERTY(QStringList kinds READ getKinds WRITE setKinds NOTIFY kindsChanged)
public:
    // The settings key of the categories turned on: their names, separated by commas.
    static constexpr const char *KindsKey = "calendar/kinds";

    explicit TodayEvents(QObject *parent = nullptr);

    // The service's request path of a Jalali date's document.
    static QString pathFor(const QString &year, const QString &month, const QString &day);
    // Milliseconds from now until the next reload (a second after the next local midnight).
    static qint64 msecsToNextReload();
    // How long the timer waits: until the next reload, but at most an hour.
    static qint64 msecsToNextWake();
    // Takes a calendar-event document as the service sends it.
    void applyReply(const QByteArray &body);

signals:
    void eventsChanged(QVariantList events, bool holiday);
    void kindsChanged();

public slots:
    // Today's document from the engine, with the stored categories.
    void reload();
    QVariantList getEvents() const;
    QVariantList getEventDetails() const;
    bool isHoliday() const;
    QString getIslamicDate() const;
    QString getPersianDate() const;
    QString getGregorianDate() const;
    // The optional categories turned on: "AncientIran", "International".
    QStringList getKinds() const;
    void setKinds(const QStringList &kinds);

private:
    void scheduleMidnightReload();
    void apply(const QJsonObject &document);

    QVariantList events;
    QVariantList eventDetails;
    bool holiday = false;
    QString islamicDate;
    QString persianDate;
    QString gregorianDate;
    QTimer m_midnight;
    // The local date the timer last saw.
    QDate m_lastDate;
};

} // namespace tavlo::date::events
