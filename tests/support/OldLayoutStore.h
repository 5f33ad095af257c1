#pragma once

#include "store/TextLine.h"

#include <QList>
#include <QString>

// A store as schema version 5 wrote it: every capture's lines in `tag` (with boxes),
// their folded join in `slice_text` indexed by `slice_text_index`, the short grams of
// each block. For migration tests, and as the layout benchmarks compare against.
class OldLayoutStore
{
public:
    struct Capture
    {
        qint64 second = 0;
        QList<glintmere::TextLine> lines;
    };

    // Creates the store at `path` (which must not exist) and writes `captures`, in
    // order, in one transaction; the error, empty on success.
    static QString write(const QString &path, const QList<Capture> &captures);
};
