#pragma once

#include "store/StoreRows.h"

#include <QList>
#include <QString>

namespace glintmere {

// The lines of one capture that contain `searchText`, folded exactly as the store
// folds tags and search texts (case and diacritics ignored), in their saved order.
// A text that only spans two lines is in neither, as for the store's search; an
// empty search matches no line.
QList<TagLine> matchingLines(const QList<TagLine> &lines, const QString &searchText);

} // namespace glintmere
