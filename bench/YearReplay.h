#pragma once

#include "store/TextLine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace glintmere {

using Frames = QList<QList<TextLine>>;

// The recorded sessions' frames, replayed over and over. A line on most of its
// session's frames (a panel, a menu, a title) is the same in every replay; the others
// carry a word picked for that line in that replay, so that each replay's content is
// new (as a day's mail and pages are) while its runs stay as recorded. A frame's app
// is its session's name.
class Replay
{
public:
    explicit Replay(const QList<std::pair<QString, Frames>> &sessions);
    qint64 framesPerReplay() const { return m_frames.size(); }
    std::pair<QString, QList<TextLine>> frame(qint64 index) const;
    // The word a content line carries in replay `replay`.
    static QString wordOf(qint64 replay, const QString &text);

private:
    QList<std::pair<QString, QList<TextLine>>> m_frames;
    QSet<QString> m_steady;
};

// Writes `captures` replayed frames into a new store at `path` as bulk rows: each line
// goes through the store's own run writer, as a save would write it, but on one
// connection without sync or journal, a day per transaction, with the run, app and
// gram indexes built once after the load. The store's upkeep then merges the text
// index as it would have over the year. `secondOf` gives each capture's second;
// `progress` is told of each day written, then -1 when the rows are in, -2 when
// their indexes are. The error, empty on success.
QString writeReplayedYear(const QString &path, const Replay &replay, qint64 captures,
    const std::function<qint64(qint64)> &secondOf, const std::function<void(qint64 written)> &progress);

} // namespace glintmere
