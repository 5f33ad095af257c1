#pragma once

#include <QString>

namespace glintmere {

// `text` with what a terminal or a list row must not take raw written out as an
// escape: control characters (C0, DEL, C1: "\x1b"), and the characters that move or
// reorder what follows them (line and paragraph separators, bidirectional overrides
// and isolates: "\u{202E}"). A window title is whatever its program wrote; shown
// through this, it can neither drive a terminal nor pass a tab or a new line into
// tab-separated output.
QString printableText(const QString &text);

} // namespace glintmere
