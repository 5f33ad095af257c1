#include "views/CaptureViewer.h"

#include "store/SearchQuery.h"

#include "core/DesktopOpener.h"
#include "store/CaptureText.h"
#include "views/FileManager.h"
#include "views/TagMatches.h"
#include "views/ViewsLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

#include <algorithm>

namespace glintmere {

namespace {

// Oldest first: earlier timestamp, then smaller id.
bool isEarlier(const SliceKey &a, const SliceKey &b)
{
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
}

// The capture's pixel size, from its JPEG header or its segment.
QSize imageSizeOf(CaptureDecoder &decoder, const QUrl &uri)
{
    if (!uri.isLocalFile())
        return {};
    const auto size = decoder.size(uri);
    return size ? size.value() : QSize();
}

// A read that failed leaves the viewer where it is; the log says why.
template <typename T> T valueOrSay(const Expected<T> &read, const char *doing)
{
    if (read)
        return read.value();
    qCWarning(lcViews) << doing << "failed:" << read.error();
    return T();
}

} // namespace

CaptureViewer::CaptureViewer(QObject *parent)
    : QObject(parent)
    , m_opener(new DesktopOpener(this))
{
    connect(m_opener, &DesktopOpener::failed, this,
        [this](const QUrl &, const QString &reason) { setActionProblem(tr("Nothing opened it: %1.").arg(reason)); });
}

void CaptureViewer::setActionProblem(const QString &problem)
{
    if (problem == m_actionProblem)
        return;
    m_actionProblem = problem;
    emit actionProblemChanged();
}

void CaptureViewer::setMatchNotice(const QString &notice)
{
    if (notice == m_matchNotice)
        return;
    m_matchNotice = notice;
    emit matchNoticeChanged();
}

void CaptureViewer::setStore(CaptureStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &CaptureStore::sliceSaved, this, &CaptureViewer::captureSaved);
        connect(m_store, &CaptureStore::capturesRemoved, this, &CaptureViewer::capturesRemoved);
        connect(m_store, &CaptureStore::capturesMoved, this, &CaptureViewer::capturesMoved);
        connect(m_store, &CaptureStore::capturesRestored, this, &CaptureViewer::capturesRestored);
    }
    close();
    emit storeChanged();
}

void CaptureViewer::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    setMatchNotice({});
    emit searchTextChanged();
    if (!m_current)
        return;
    loadDayMatches();
    emit dayChanged();
    updateMatches();
}

QDateTime CaptureViewer::captureTime() const
{
    return m_current ? QDateTime::fromSecsSinceEpoch(m_current->timestamp) : QDateTime();
}

QString CaptureViewer::title() const
{
    if (!m_current)
        return {};
    const QDateTime time = captureTime();
    const QLocale locale;
    return tr("Capture of %1, %2")
        .arg(locale.toString(time.time(), QStringLiteral("HH:mm:ss")),
            locale.toString(time.date(), QLocale::LongFormat));
}

QStringList CaptureViewer::lines() const
{
    QStringList texts;
    for (const TagLine &line : m_lines)
        texts << line.text;
    return texts;
}

QVariantList CaptureViewer::outlines() const
{
    QVariantList boxes;
    for (const TagLine &match : m_matches) {
        if (match.box)
            boxes << QVariant::fromValue(*match.box);
    }
    return boxes;
}

QStringList CaptureViewer::unplacedMatches() const
{
    QStringList texts;
    for (const TagLine &match : m_matches) {
        if (!match.box)
            texts << match.text;
    }
    return texts;
}

int CaptureViewer::matchNumber() const
{
    const auto key = currentKey();
    if (!key)
        return 0;
    const auto at = std::lower_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), *key, isEarlier);
    return at != m_dayMatches.cend() && *at == *key ? int(at - m_dayMatches.cbegin()) + 1 : 0;
}

std::optional<SliceKey> CaptureViewer::currentKey() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->key();
}

void CaptureViewer::open(qint64 sliceId)
{
    if (!m_store)
        return;
    if (const auto row = valueOrSay(m_store->slice(sliceId), "opening a capture")) {
        m_direction = 1;
        show(*row);
    }
}

void CaptureViewer::close()
{
    const bool had = m_current.has_value();
    setMatchNotice({});
    m_current.reset();
    m_lines.clear();
    m_matches.clear();
    m_slots.clear();
    m_imageSize = {};
    m_day = {};
    m_dayKeys.clear();
    m_dayMatches.clear();
    if (had) {
        emit dayChanged();
        emit captureChanged();
        emit matchesChanged();
    }
}

void CaptureViewer::show(const SliceRow &row)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(row.timestamp).date();
    if (day != m_day)
        loadDay(day);
    auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), row.key(), isEarlier);
    // A capture saved since the day was read.
    if (at == m_dayKeys.cend() || *at != row.key()) {
        const qsizetype place = at - m_dayKeys.cbegin();
        m_dayKeys.insert(place, row.key());
        at = m_dayKeys.cbegin() + place;
        emit dayChanged();
    }
    m_index = at - m_dayKeys.cbegin();
    if (!m_current || m_current->id != row.id) {
        setActionProblem({});
        setMatchNotice({});
    }
    m_current = row;
    m_lines = valueOrSay(m_store->tagLines(row.id), "reading a capture's lines");
    m_imageSize = imageSizeOf(*m_decoder, row.uri);
    updateSlots();
    emit captureChanged();
    updateMatches();
}

void CaptureViewer::showKey(qsizetype index)
{
    if (index < 0 || index >= m_dayKeys.size() || !m_store)
        return;
    if (const auto row = valueOrSay(m_store->slice(m_dayKeys.at(index).id), "reading a capture"))
        show(*row);
}

void CaptureViewer::loadDay(const QDate &day)
{
    m_day = day;
    m_dayStart = day.startOfDay();
    m_dayEnd = day.addDays(1).startOfDay();
    m_dayKeys = valueOrSay(m_store->sliceKeys(QString(), m_dayStart.toSecsSinceEpoch(), m_dayEnd.toSecsSinceEpoch()),
        "reading a day's captures");
    loadDayMatches();
    emit dayChanged();
}

void CaptureViewer::loadDayMatches()
{
    m_dayMatches.clear();
    if (m_store && !m_searchText.isEmpty() && m_day.isValid())
        m_dayMatches
            = valueOrSay(m_store->sliceKeys(m_searchText, m_dayStart.toSecsSinceEpoch(), m_dayEnd.toSecsSinceEpoch()),
                "reading a day's matches");
}

void CaptureViewer::updateMatches()
{
    m_matches = matchingLines(m_lines, SearchQuery::fromTypedText(m_searchText).text);
    emit matchesChanged();
}

void CaptureViewer::updateSlots()
{
    // Two captures ahead in the direction of travel and one behind: a held key finds
    // its next picture decoded, and a turn back finds the last one still there.
    QList<QUrl> wanted {pictureUrl(m_current->uri)};
    for (const qsizetype offset : {qsizetype(m_direction), qsizetype(2 * m_direction), qsizetype(-m_direction)}) {
        const qsizetype index = m_index + offset;
        if (index < 0 || index >= m_dayKeys.size())
            continue;
        if (const auto row = valueOrSay(m_store->slice(m_dayKeys.at(index).id), "reading a capture to decode ahead"))
            wanted << pictureUrl(row->uri);
    }
    m_slots.resize(slotCount);
    QList<bool> kept(slotCount, false);
    QList<QUrl> missing;
    for (const QUrl &url : std::as_const(wanted)) {
        if (url.isEmpty())
            continue;
        const qsizetype slot = m_slots.indexOf(url);
        if (slot >= 0 && !kept[slot])
            kept[slot] = true;
        else if (!missing.contains(url))
            missing << url;
    }
    for (qsizetype slot = 0; slot < slotCount; ++slot) {
        if (kept[slot])
            continue;
        m_slots[slot] = missing.isEmpty() ? QUrl() : missing.takeFirst();
    }
}

void CaptureViewer::step(int direction)
{
    if (!m_current || !m_store || direction == 0)
        return;
    m_direction = direction > 0 ? 1 : -1;
    const qsizetype index = m_index + m_direction;
    if (index >= 0 && index < m_dayKeys.size()) {
        showKey(index);
        return;
    }
    const auto neighbour = valueOrSay(m_direction > 0 ? m_store->nextInTime(QString(), m_current->key())
                                                      : m_store->previousInTime(QString(), m_current->key()),
        "finding the neighbouring capture");
    if (neighbour)
        show(*neighbour);
}

void CaptureViewer::stepMinute(int direction)
{
    if (!m_current || !m_store || direction == 0)
        return;
    m_direction = direction > 0 ? 1 : -1;
    const qint64 target = m_current->timestamp + 60 * m_direction;
    if (m_direction > 0) {
        const auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), target,
            [](const SliceKey &key, qint64 second) { return key.timestamp < second; });
        if (at != m_dayKeys.cend()) {
            showKey(at - m_dayKeys.cbegin());
            return;
        }
    } else {
        const auto at = std::upper_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), target,
            [](qint64 second, const SliceKey &key) { return second < key.timestamp; });
        if (at != m_dayKeys.cbegin()) {
            showKey(at - m_dayKeys.cbegin() - 1);
            return;
        }
    }
    // Nothing that far on this day: the first capture of the neighbouring day.
    m_index = m_direction > 0 ? m_dayKeys.size() - 1 : 0;
    const SliceKey edge = m_dayKeys.at(m_index);
    const auto neighbour
        = valueOrSay(m_direction > 0 ? m_store->nextInTime(QString(), edge) : m_store->previousInTime(QString(), edge),
            "finding the neighbouring day's capture");
    if (neighbour)
        show(*neighbour);
    else
        showKey(m_index);
}

void CaptureViewer::toDayStart()
{
    m_direction = 1;
    showKey(0);
}

void CaptureViewer::toDayEnd()
{
    m_direction = -1;
    showKey(m_dayKeys.size() - 1);
}

void CaptureViewer::scrubTo(qreal fraction)
{
    if (!m_current || m_dayKeys.isEmpty())
        return;
    fraction = std::clamp(fraction, qreal(0), qreal(1));
    const qint64 start = m_dayStart.toSecsSinceEpoch();
    const qint64 target = start + qint64(fraction * qreal(m_dayEnd.toSecsSinceEpoch() - start));
    const auto after = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), target,
        [](const SliceKey &key, qint64 second) { return key.timestamp < second; });
    qsizetype index = after - m_dayKeys.cbegin();
    if (index == m_dayKeys.size()
        || (index > 0 && target - m_dayKeys.at(index - 1).timestamp < after->timestamp - target))
        --index;
    if (index == m_index)
        return;
    m_direction = index > m_index ? 1 : -1;
    showKey(index);
}

void CaptureViewer::stepMatch(int direction)
{
    if (!m_current || !m_store || m_searchText.isEmpty() || direction == 0)
        return;
    m_direction = direction > 0 ? 1 : -1;
    const SliceKey key = m_current->key();
    Expected<std::optional<SliceRow>> read = std::optional<SliceRow>();
    if (m_direction > 0) {
        const auto at = std::upper_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), key, isEarlier);
        read = at != m_dayMatches.cend() ? m_store->slice(at->id) : m_store->nextInTime(m_searchText, key);
    } else {
        const auto at = std::lower_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), key, isEarlier);
        read = at != m_dayMatches.cbegin() ? m_store->slice((at - 1)->id) : m_store->previousInTime(m_searchText, key);
    }
    if (!read) {
        qCWarning(lcViews) << "finding the next match failed:" << read.error();
        return;
    }
    if (read.value())
        show(*read.value());
    else if (m_direction > 0)
        setMatchNotice(tr("This is the last match: no later capture holds the search text."));
    else
        setMatchNotice(tr("This is the first match: no earlier capture holds the search text."));
}

void CaptureViewer::copyText() const
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(captureText(m_lines));
}

void CaptureViewer::openImage()
{
    if (!m_current)
        return;
    setActionProblem({});
    const auto file = m_framePictures.fileFor(*m_decoder, m_current->uri, m_current->timestamp);
    if (!file) {
        qCWarning(lcViews) << "no picture of capture" << m_current->id << "to open:" << file.error();
        setActionProblem(tr("The image cannot be opened: %1.").arg(file.error()));
        return;
    }
    m_opener->open(QUrl::fromLocalFile(file.value()));
}

void CaptureViewer::showInFolder()
{
    if (!m_current)
        return;
    setActionProblem({});
    // An archived capture's file is its segment: the frame is no file of its own.
    glintmere::showInFolder(QUrl::fromLocalFile(m_current->uri.toLocalFile()), *m_opener);
}

void CaptureViewer::captureSaved(const SliceRow &row)
{
    if (!m_current || QDateTime::fromSecsSinceEpoch(row.timestamp).date() != m_day)
        return;
    const auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), row.key(), isEarlier);
    if (at != m_dayKeys.cend() && *at == row.key()) {
        // A capture saved again: its text was read late. It may match now.
        if (row.id == m_current->id) {
            // Lines that cannot be read leave the ones shown.
            if (const auto lines = m_store->tagLines(row.id)) {
                m_lines = lines.value();
                emit captureChanged();
                updateMatches();
            } else {
                qCWarning(lcViews) << "reading the late text of a capture failed:" << lines.error();
            }
        }
        const auto match = std::lower_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), row.key(), isEarlier);
        const bool listed = match != m_dayMatches.cend() && *match == row.key();
        if (!listed && !m_searchText.isEmpty()
            && valueOrSay(m_store->matches(row, m_searchText), "checking whether late text matches")) {
            m_dayMatches.insert(match - m_dayMatches.cbegin(), row.key());
            emit matchesChanged();
            emit dayChanged();
        }
        return;
    }
    const qsizetype place = at - m_dayKeys.cbegin();
    m_dayKeys.insert(place, row.key());
    if (place <= m_index)
        ++m_index;
    const auto matches = m_searchText.isEmpty() ? Expected<bool>(false) : m_store->matches(row, m_searchText);
    if (!matches)
        qCWarning(lcViews) << "a new capture is not counted as a match: the store cannot tell:" << matches.error();
    if (matches && matches.value()) {
        const auto match = std::lower_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), row.key(), isEarlier);
        m_dayMatches.insert(match - m_dayMatches.cbegin(), row.key());
        emit matchesChanged();
    }
    emit dayChanged();
    emit captureChanged(); // its place in the day moved
}

void CaptureViewer::capturesMoved(const QList<SliceKey> &keys)
{
    if (!m_current)
        return;
    // The shown picture and those decoded ahead are read from their new places; the
    // old ones are gone. The slots read their rows again.
    const bool shownMoved = keys.contains(m_current->key());
    const bool dayMoved = std::any_of(keys.cbegin(), keys.cend(),
        [&](const SliceKey &key) { return std::binary_search(m_dayKeys.cbegin(), m_dayKeys.cend(), key, isEarlier); });
    if (!shownMoved && !dayMoved)
        return;
    if (shownMoved) {
        if (const auto row = valueOrSay(m_store->slice(m_current->id), "reading a moved capture"))
            m_current->uri = row->uri;
    }
    updateSlots();
    emit captureChanged();
}

void CaptureViewer::capturesRemoved(const QList<SliceKey> &keys)
{
    if (!m_current)
        return;
    const SliceKey current = m_current->key();
    bool currentGone = false;
    bool dayChangedHere = false;
    for (const SliceKey &key : keys) {
        currentGone |= key == current;
        const auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), key, isEarlier);
        if (at != m_dayKeys.cend() && *at == key) {
            m_dayKeys.removeAt(at - m_dayKeys.cbegin());
            dayChangedHere = true;
        }
        const auto match = std::lower_bound(m_dayMatches.cbegin(), m_dayMatches.cend(), key, isEarlier);
        if (match != m_dayMatches.cend() && *match == key)
            m_dayMatches.removeAt(match - m_dayMatches.cbegin());
    }
    if (!currentGone) {
        const auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), current, isEarlier);
        m_index = at - m_dayKeys.cbegin();
        if (dayChangedHere) {
            emit dayChanged();
            emit captureChanged(); // its place in the day moved
            emit matchesChanged();
        }
        return;
    }
    // The shown capture is gone: its neighbour in the direction of travel takes its
    // place, on this day or the next one that has captures.
    const auto after = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), current, isEarlier);
    const qsizetype next = (after - m_dayKeys.cbegin()) - (m_direction < 0 ? 1 : 0);
    if (next >= 0 && next < m_dayKeys.size()) {
        emit dayChanged();
        showKey(next);
        return;
    }
    std::optional<SliceRow> neighbour = valueOrSay(
        m_direction > 0 ? m_store->nextInTime(QString(), current) : m_store->previousInTime(QString(), current),
        "finding the capture after a deleted one");
    if (!neighbour)
        neighbour = valueOrSay(
            m_direction > 0 ? m_store->previousInTime(QString(), current) : m_store->nextInTime(QString(), current),
            "finding the capture before a deleted one");
    if (neighbour)
        show(*neighbour);
    else
        close();
}

void CaptureViewer::capturesRestored(const QList<SliceKey> &keys)
{
    if (!m_current)
        return;
    const qint64 start = m_dayStart.toSecsSinceEpoch();
    const qint64 end = m_dayEnd.toSecsSinceEpoch();
    if (std::none_of(keys.cbegin(), keys.cend(),
            [&](const SliceKey &key) { return key.timestamp >= start && key.timestamp < end; }))
        return;
    // The day is read again; the shown capture stays, at its new place in it.
    loadDay(m_day);
    const auto at = std::lower_bound(m_dayKeys.cbegin(), m_dayKeys.cend(), m_current->key(), isEarlier);
    m_index = at - m_dayKeys.cbegin();
    updateSlots();
    emit captureChanged();
    emit matchesChanged();
}

void CaptureViewer::deleteCurrent()
{
    if (m_current && m_store)
        m_store->deleteCapture(m_current->id);
}

} // namespace glintmere
