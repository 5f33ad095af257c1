#include "views/TagMatches.h"

#include "store/TextFolding.h"

namespace glintmere {

QList<TagLine> matchingLines(const QList<TagLine> &lines, const QString &searchText)
{
    QList<TagLine> matches;
    const QString folded = foldText(searchText);
    if (folded.isEmpty())
        return matches;
    for (const TagLine &line : lines) {
        if (foldText(line.text).contains(folded))
            matches << line;
    }
    return matches;
}

} // namespace glintmere
