#pragma once

#include <QString>
#include <QStringList>

namespace glintmere::console {

// Writes `text` and a newline to standard output in one write, so that lines
// printed by overlapping capture ticks never interleave mid-line. These are the
// program's fixed console lines; diagnostics go through the logging categories.
void line(const QString &text);

// Recognised text and search texts are private. Launched from the desktop, standard
// output ends up in the session's journal, which outlives the captures; so they are
// printed in full only on a terminal, or when the command line has --verbose.
bool showsPrivateText();

// `text` itself where private text is shown, else "N characters".
QString privateText(const QString &text);

// The lines joined by `separator` where private text is shown, else "N lines".
QString privateLines(const QStringList &lines, const QString &separator);

} // namespace glintmere::console
