#pragma once

#include "store/Database.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <limits>

// Hostile search texts and the plain meaning of a search, shared by the search
// fuzz test and the libFuzzer target: stored lines and search texts from a fixed
// random start, and a reference that answers a search the slow and obvious way
// (a substring of a capture's folded tags) to hold the store's answers against.

// Stored lines and search texts that stress folding, the trigram index, UTF-8
// handling and the query syntax of the full-text index.
class TextSource
{
public:
    explicit TextSource(quint32 randomStart)
        : m_random(randomStart)
    {
    }

    int below(int n) { return int(m_random.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    QString trickyText(int maxLength);
    QString anyCodePoints(int maxLength);
    // Bytes as a pasted or piped text may carry them, decoded the way Qt decodes input.
    QString invalidUtf8(int maxLength);
    QString loneSurrogates(int maxLength);
    QString syntax();
    // A piece of a stored line, disguised the way a user types it: other case,
    // accents added or dropped, another normalisation form.
    QString pieceOf(const QString &line);
    QString longText(const QStringList &lines);
    // One stored line: a sentence of words, some tricky, sometimes empty.
    QString line();
    QString searchText(const QStringList &storedLines);

private:
    QRandomGenerator m_random;
};

struct StoredCapture
{
    qint64 id = 0;
    qint64 second = 0;
    QStringList foldedTags;
};

class SearchReference
{
public:
    // Writes `count` captures with random lines over a few days and several
    // 1024-second blocks, some sharing a second, and remembers them. The error of
    // the write, or empty.
    QString fill(glintmere::Database &db, TextSource &source, int count);
    // Writes `captures` and remembers them. The error of the write, or empty.
    QString write(glintmere::Database &db, const QList<glintmere::CaptureRecord> &captures);

    const QList<StoredCapture> &newestFirst() const { return m_newestFirst; }
    const QStringList &storedLines() const { return m_storedLines; }

    // The ids a search for `text` finds, newest first, below `belowId`.
    QList<qint64> ids(const QString &text, qint64 belowId = std::numeric_limits<qint64>::max()) const;
    QHash<QDate, int> days(const QString &text) const;

    // Each runs one of the searches the window makes and says how its answer differs
    // from the reference; empty when they agree.
    QString firstPageDiffers(const glintmere::Database &db, const QString &text) const;
    // Pages of 7 from just after `from`, to the end.
    QString pagingDiffers(const glintmere::Database &db, const QString &text, const StoredCapture &from) const;
    QString daysDiffer(const glintmere::Database &db, const QString &text) const;
    // The viewer's ways through time from `from`: the next matching capture after it,
    // and the matching captures of the hours around it, oldest first.
    QString timeStepsDiffer(const glintmere::Database &db, const QString &text, const StoredCapture &from) const;

private:
    QList<StoredCapture> m_newestFirst;
    QStringList m_storedLines;
};

// At most 40 characters of `text`, anything but printable ASCII escaped.
QString printable(const QString &text);
