#pragma once

#include <QString>

namespace glintmere::console {

// Writes `text` and a newline to standard output in one write, so that lines
// printed by overlapping capture ticks never interleave mid-line. These are the
// program's fixed console lines; diagnostics go through the logging categories.
void line(const QString &text);

} // namespace glintmere::console
