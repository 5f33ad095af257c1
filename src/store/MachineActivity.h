#pragma once

#include <QtGlobal>

#include <optional>

namespace glintmere {

// How busy the machine is with other programs' work: the share of all processors'
// time that processes other than this one used since the last sample, from
// /proc/stat less this process's own time (/proc/self/stat).
//
// The load average would not serve: it counts this process's own encoder threads,
// which would hold archiving off by themselves, and tasks waiting for a disk.
class MachineActivity
{
public:
    // The share since the previous call, from 0 to 1; none on the first call or when
    // the counters cannot be read.
    std::optional<double> othersShareSinceLast();

private:
    struct Sample
    {
        qint64 busy = 0; // clock ticks of all processors not idle
        qint64 total = 0;
        qint64 own = 0; // this process's user and system ticks
    };
    static std::optional<Sample> sample();

    std::optional<Sample> m_last;
};

} // namespace glintmere
