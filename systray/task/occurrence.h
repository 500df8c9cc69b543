#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tavlo::task {

// One occurrence of a reminder as the occurrences query lists it. Moments are Unix seconds; the
// announcement is the occurrence less its notice, or the moment it was snoozed to.
struct Occurrence
{
    qint64 id = 0;
    qint64 moment = 0;
    qint64 notifyAt = 0;
    qint64 updatedAt = 0;
    QString title;
    QString description;
    bool done = false;

    // None for an item without a positive whole id or whole moments.
    static std::optional<Occurrence> fromJson(const QJsonObject &item);
    // Names the occurrence (not its announcement) in menus and notification actions.
    QString key() const;
};

} // namespace tavlo::task
