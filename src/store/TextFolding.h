#pragma once

#include <QString>

namespace glintmere {

// The one folding used for stored tags and for search texts alike, so that a search
// ignores case and diacritics: compatibility decomposition (NFKD, which also splits
// ligatures such as "ﬁ" that OCR emits), non-spacing marks dropped, case folded.
// Control characters are dropped too: recognised lines never hold them, and the
// store joins a capture's folded lines with one (see foldedLineSeparator). Unpaired
// surrogates and the noncharacters U+FFFE and U+FFFF become U+FFFD, as SQLite reads them.
QString foldText(const QString &text);

// Joins the folded lines of one capture in the search index; never part of a folded text.
inline constexpr char16_t foldedLineSeparator = u'\x1f';

// Length in Unicode code points (what the trigram index counts), not UTF-16 units.
qsizetype codePointCount(const QString &text);

} // namespace glintmere
