#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace glintmere {

// A rational media time: `value / timescale` seconds. Capture times carry whole
// seconds since 1970-01-01 00:00:00 UTC with timescale 1.
struct MediaTime
{
    enum Flag : std::uint32_t { Valid = 1u << 0, HasBeenRounded = 1u << 1 };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    static MediaTime make(std::int64_t value, std::int32_t timescale);

    bool isValid() const { return (flags & Valid) && timescale > 0; }
    double seconds() const;
    // The moment `seconds()` after 1970-01-01 00:00:00 UTC.
    QDateTime toDateTime() const;
    // "{value = 1647250205, timescale = 1, flags = valid, epoch = 0}"
    QString description() const;

    friend bool operator==(const MediaTime &, const MediaTime &) = default;
};

} // namespace glintmere
