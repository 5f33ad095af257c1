#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace glintmere {

// What an archive segment's name says of it.
struct SegmentNameParts
{
    qint64 firstCaptureId = 0; // its first capture's id
    int monitor = 1; // the monitor whose captures it holds, 1 the primary
};

// "<day>T<hour>_<first id>.mp4" in local time for the primary monitor's captures, and
// "<day>T<hour>_<first id>_m<N>.mp4" for monitor N's: segments written before each
// monitor had its own read as the primary's. `taken` adds "_2", "_3"... before ".mp4"
// while the name is in use (a segment encoded again keeps its first capture).
QString segmentName(qint64 firstId, int monitor, const std::function<bool(const QString &)> &taken = {});

// What `name` says, if it is a segment's name of that form (monitors 1 to 999, as
// capture file names say them).
std::optional<SegmentNameParts> parseSegmentName(const QString &name);

} // namespace glintmere
