#pragma once

#include <QString>
#include <optional>

namespace tavlo::date {

// How long before each occurrence a reminder is announced: none, or a number of minutes, hours or
// days. Stored as seconds before the occurrence (null for none); read back in the largest unit
// that divides it, so what the form set is what it shows again.
class Notice
{
public:
    enum class Unit
    {
        None,
        Minutes,
        Hours,
        Days,
    };

    // At most this long ahead: thirty days.
    static constexpr qint64 MaxSeconds = 30LL * 24 * 3600;

    Notice() = default;
    // An amount outside 1 .. MaxSeconds in its unit is invalid.
    Notice(Unit unit, qint64 amount);

    // Null is none; anything else must be a whole positive number of minutes up to MaxSeconds.
    static Notice fromSeconds(std::optional<qint64> seconds);

    bool isValid() const { return m_valid; }
    bool isNone() const { return m_unit == Unit::None; }
    Unit unit() const { return m_unit; }
    qint64 amount() const { return m_amount; }
    // Null for none and for an invalid notice.
    std::optional<qint64> seconds() const;

    // «۱۵ دقیقه پیش از موعد», «بدون یادآوری پیشاپیش»; empty when invalid.
    QString describe() const;

    bool operator==(const Notice &other) const
    {
        return m_valid == other.m_valid && m_unit == other.m_unit && m_amount == other.m_amount;
    }

private:
    Unit m_unit = Unit::None;
    qint64 m_amount = 0;
    bool m_valid = true;
};

} // namespace tavlo::date
