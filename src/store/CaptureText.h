#pragma once

#include "store/StoreRows.h"

#include <QList>
#include <QString>

namespace glintmere {

// A capture's recognised lines as one text, one line each in their saved order: what
// the viewer's "Copy text" puts on the clipboard and `glintmere text` prints.
inline QString captureText(const QList<TagLine> &lines)
{
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += lines[i].text;
    }
    return text;
}

} // namespace glintmere
