#include "FakeCaptureStore.h"

#include <algorithm>

using glintmere::DayRow;
using glintmere::Expected;
using glintmere::SliceKey;
using glintmere::SliceRow;
using glintmere::TagLine;

qint64 FakeCaptureStore::addLines(const QDateTime &time, const QList<TagLine> &lines, const QUrl &uri)
{
    SliceRow row {m_nextId++, time.toSecsSinceEpoch(), uri};
    m_captures.append({row, lines});
    return row.id;
}

qint64 FakeCaptureStore::addBoxed(
    const QDateTime &time, const QStringList &tags, const QVariantList &boxes, const QUrl &uri)
{
    QList<TagLine> lines;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const QVariant box = boxes.value(i);
        lines << TagLine {tags.at(i), box.isValid() ? std::optional<QRect>(box.toRectF().toRect()) : std::nullopt};
    }
    const qint64 id = addLines(time, lines, uri);
    emit sliceSaved(m_captures.last().row);
    return id;
}

qint64 FakeCaptureStore::addQuietly(const QDateTime &time, const QStringList &tags, const QUrl &uri)
{
    QList<TagLine> lines;
    for (const QString &tag : tags)
        lines << TagLine {tag, std::nullopt};
    return addLines(time, lines, uri);
}

qint64 FakeCaptureStore::add(const QDateTime &time, const QStringList &tags, const QUrl &uri)
{
    const qint64 id = addQuietly(time, tags, uri);
    emit sliceSaved(m_captures.last().row);
    return id;
}

void FakeCaptureStore::replaceLines(qint64 sliceId, const QList<TagLine> &lines)
{
    for (Capture &capture : m_captures) {
        if (capture.row.id == sliceId) {
            capture.lines = lines;
            emit sliceSaved(capture.row);
        }
    }
}

QList<FakeCaptureStore::Capture> FakeCaptureStore::matching(const QString &searchText) const
{
    QList<Capture> result;
    for (const Capture &capture : m_captures) {
        if (m_hidden.contains(capture.row.id))
            continue;
        const bool matches = searchText.isEmpty()
            || std::any_of(capture.lines.cbegin(), capture.lines.cend(),
                [&](const TagLine &line) { return line.text.contains(searchText, Qt::CaseInsensitive); });
        if (matches)
            result.append(capture);
    }
    std::sort(result.begin(), result.end(), [](const Capture &a, const Capture &b) {
        return a.row.timestamp != b.row.timestamp ? a.row.timestamp > b.row.timestamp : a.row.id > b.row.id;
    });
    return result;
}

Expected<QList<SliceRow>> FakeCaptureStore::slicesPage(
    const QString &searchText, std::optional<SliceKey> after, int limit) const
{
    ++m_pageRequests;
    if (!m_readError.isEmpty())
        return Expected<QList<SliceRow>>::failure(m_readError);
    QList<SliceRow> page;
    for (const Capture &capture : matching(searchText)) {
        const SliceKey key = capture.row.key();
        if (after && (key.timestamp > after->timestamp || (key.timestamp == after->timestamp && key.id >= after->id)))
            continue;
        if (page.size() == limit)
            break;
        page.append(capture.row);
    }
    return page;
}

Expected<QList<DayRow>> FakeCaptureStore::daysPage(
    const QString &searchText, std::optional<QDate> before, int limit) const
{
    ++m_pageRequests;
    if (!m_readError.isEmpty())
        return Expected<QList<DayRow>>::failure(m_readError);
    QList<DayRow> days;
    for (const Capture &capture : matching(searchText)) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(capture.row.timestamp);
        const QDate day = local.date();
        if (before && day >= *before)
            continue;
        if (!days.isEmpty() && days.last().day == day) {
            ++days.last().count;
            continue;
        }
        if (days.size() == limit)
            break;
        days.append(DayRow {day, day.startOfDay(), 1, capture.row});
    }
    return days;
}

Expected<QStringList> FakeCaptureStore::tagTexts(qint64 sliceId) const
{
    const auto lines = tagLines(sliceId);
    if (!lines)
        return Expected<QStringList>::failure(lines.error());
    QStringList texts;
    for (const TagLine &line : lines.value())
        texts << line.text;
    return texts;
}

Expected<QList<TagLine>> FakeCaptureStore::tagLines(qint64 sliceId) const
{
    if (!m_readError.isEmpty())
        return Expected<QList<TagLine>>::failure(m_readError);
    for (const Capture &capture : m_captures) {
        if (capture.row.id == sliceId)
            return capture.lines;
    }
    return QList<TagLine>();
}

QList<qint64> FakeCaptureStore::idsIn(const glintmere::DeletionScope &scope) const
{
    using Kind = glintmere::DeletionScope::Kind;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<qint64> ids;
    for (const Capture &capture : m_captures) {
        const SliceRow &row = capture.row;
        const bool in = scope.kind == Kind::Capture ? row.id == scope.sliceId
            : scope.kind == Kind::Seconds ? row.timestamp >= scope.firstSecond && row.timestamp <= scope.lastSecond
                                          : row.timestamp >= now - scope.seconds;
        if (in)
            ids << row.id;
    }
    return ids;
}

Expected<int> FakeCaptureStore::countToDelete(const glintmere::DeletionScope &scope)
{
    return int(idsIn(scope).size());
}

Expected<glintmere::HeldDeletion> FakeCaptureStore::holdDeletion(const glintmere::DeletionScope &scope)
{
    const QList<qint64> ids = idsIn(scope);
    const quint64 handle = m_nextHandle++;
    m_held.insert(handle, ids);
    QList<SliceKey> keys;
    for (const Capture &capture : std::as_const(m_captures)) {
        if (ids.contains(capture.row.id))
            keys << capture.row.key();
    }
    for (const qint64 id : ids)
        m_hidden.insert(id);
    if (!keys.isEmpty())
        emit capturesRemoved(keys);
    return glintmere::HeldDeletion {handle, ids};
}

Expected<int> FakeCaptureStore::carryOutDeletion(quint64 handle)
{
    const QList<qint64> ids = m_held.take(handle);
    for (const qint64 id : ids)
        m_hidden.remove(id);
    const auto before = m_captures.size();
    m_captures.removeIf([&](const Capture &capture) { return ids.contains(capture.row.id); });
    return int(before - m_captures.size());
}

void FakeCaptureStore::restoreDeletion(quint64 handle)
{
    const QList<qint64> ids = m_held.take(handle);
    QList<SliceKey> keys;
    for (const Capture &capture : std::as_const(m_captures)) {
        if (ids.contains(capture.row.id)) {
            m_hidden.remove(capture.row.id);
            keys << capture.row.key();
        }
    }
    if (!keys.isEmpty())
        emit capturesRestored(keys);
}

Expected<QList<SliceKey>> FakeCaptureStore::sliceKeys(
    const QString &searchText, qint64 firstSecond, qint64 endSecond) const
{
    if (!m_readError.isEmpty())
        return Expected<QList<SliceKey>>::failure(m_readError);
    QList<SliceKey> keys;
    const QList<Capture> found = matching(searchText);
    for (auto capture = found.crbegin(); capture != found.crend(); ++capture) {
        if (capture->row.timestamp >= firstSecond && capture->row.timestamp < endSecond)
            keys << capture->row.key();
    }
    return keys;
}

Expected<std::optional<SliceRow>> FakeCaptureStore::nextInTime(const QString &searchText, SliceKey key) const
{
    using Result = Expected<std::optional<SliceRow>>;
    if (!m_readError.isEmpty())
        return Result::failure(m_readError);
    const QList<Capture> found = matching(searchText);
    for (auto capture = found.crbegin(); capture != found.crend(); ++capture) {
        const SliceKey at = capture->row.key();
        if (at.timestamp > key.timestamp || (at.timestamp == key.timestamp && at.id > key.id))
            return Result(capture->row);
    }
    return Result(std::nullopt);
}

Expected<std::optional<SliceRow>> FakeCaptureStore::slice(qint64 id) const
{
    using Result = Expected<std::optional<SliceRow>>;
    if (!m_readError.isEmpty())
        return Result::failure(m_readError);
    for (const Capture &capture : m_captures) {
        if (capture.row.id == id && !m_hidden.contains(id))
            return Result(capture.row);
    }
    return Result(std::nullopt);
}
