#pragma once

#include <QString>

// Damages a closed store as a failing disk would: the root page of `table` (one of the
// store's tables, or a text index's shadow table such as "line_index_data") is
// overwritten with bytes that are no b-tree page, in place. Returns why it could not
// be done, or nothing.
QString overwriteRootPage(const QString &storePath, const QString &table);
