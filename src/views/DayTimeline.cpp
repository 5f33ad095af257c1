#include "views/DayTimeline.h"

#include "views/CaptureViewer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glintmere {

namespace {

constexpr qreal sidePadding = 8;
constexpr qreal matchBand = 8; // ticks of matches, at the top
constexpr qreal labelBand = 16; // time labels, at the bottom
// The seconds a zoom shows, and its ticks: hours of the day, five minutes of an hour,
// minutes of ten.
constexpr qint64 zoomSpans[] = {0, 3600, 600};
constexpr qint64 zoomTicks[] = {3600, 300, 60};

} // namespace

DayTimeline::DayTimeline(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &DayTimeline::colorsChanged, this, [this] { update(); });
}

void DayTimeline::setViewer(CaptureViewer *viewer)
{
    if (m_viewer == viewer)
        return;
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (m_viewer) {
        connect(m_viewer, &CaptureViewer::dayChanged, this, [this] {
            countColumns();
            update();
        });
        connect(m_viewer, &CaptureViewer::captureChanged, this, [this] {
            // Zoomed in, the strip moves with the capture shown.
            if (m_zoom > 0)
                countColumns();
            emit currentXChanged();
            update();
        });
    }
    countColumns();
    update();
    emit viewerChanged();
    emit currentXChanged();
}

void DayTimeline::setZoom(int zoom)
{
    zoom = std::clamp(zoom, 0, maxZoom);
    if (m_zoom == zoom)
        return;
    m_zoom = zoom;
    countColumns();
    update();
    emit zoomChanged();
    emit currentXChanged();
}

QString DayTimeline::spanName() const
{
    switch (m_zoom) {
    case 1:
        return tr("An hour");
    case 2:
        return tr("Ten minutes");
    default:
        return tr("The whole day");
    }
}

std::pair<qint64, qint64> DayTimeline::shownSeconds() const
{
    if (!m_viewer || !m_viewer->dayStart().isValid())
        return {0, 1};
    const qint64 dayStart = m_viewer->dayStart().toSecsSinceEpoch();
    const qint64 dayEnd = std::max(dayStart + 1, m_viewer->dayEnd().toSecsSinceEpoch());
    const qint64 span = zoomSpans[m_zoom];
    if (span == 0 || span >= dayEnd - dayStart)
        return {dayStart, dayEnd};
    const auto key = m_viewer->currentKey();
    const qint64 centre = key ? key->timestamp : dayStart;
    const qint64 first = std::clamp(centre - span / 2, dayStart, dayEnd - span);
    return {first, first + span};
}

qreal DayTimeline::xOfSecond(qint64 second) const
{
    const auto [first, end] = shownSeconds();
    return sidePadding + (width() - 2 * sidePadding) * qreal(second - first) / qreal(end - first);
}

qreal DayTimeline::fractionAt(qreal x) const
{
    const qreal span = width() - 2 * sidePadding;
    if (span <= 0 || !m_viewer || !m_viewer->dayStart().isValid())
        return 0;
    const auto [first, end] = shownSeconds();
    const qreal second = qreal(first) + std::clamp((x - sidePadding) / span, qreal(0), qreal(1)) * qreal(end - first);
    const qint64 dayStart = m_viewer->dayStart().toSecsSinceEpoch();
    const qint64 dayLength = std::max<qint64>(1, m_viewer->dayEnd().toSecsSinceEpoch() - dayStart);
    return std::clamp((second - qreal(dayStart)) / qreal(dayLength), qreal(0), qreal(1));
}

qreal DayTimeline::currentX() const
{
    const auto key = m_viewer ? m_viewer->currentKey() : std::nullopt;
    return key ? xOfSecond(key->timestamp) : sidePadding;
}

void DayTimeline::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        countColumns();
        emit currentXChanged();
    }
}

void DayTimeline::countColumns()
{
    const int columns = std::max(0, int(std::ceil(width())));
    m_captureColumns.fill(0, columns);
    m_matchColumns.fill(0, columns);
    if (!m_viewer || columns == 0)
        return;
    const auto [first, end] = shownSeconds();
    const auto add = [&](const QList<SliceKey> &keys, QVector<int> &counts) {
        // Keys are oldest first: only those of the span shown are walked.
        const auto from = std::lower_bound(keys.cbegin(), keys.cend(), first,
            [](const SliceKey &key, qint64 second) { return key.timestamp < second; });
        for (auto key = from; key != keys.cend() && key->timestamp < end; ++key) {
            const int column = std::clamp(int(xOfSecond(key->timestamp)), 0, columns - 1);
            ++counts[column];
        }
    };
    add(m_viewer->dayKeys(), m_captureColumns);
    add(m_viewer->dayMatches(), m_matchColumns);
}

void DayTimeline::paint(QPainter *painter)
{
    const qreal trackTop = matchBand + 2;
    const qreal trackBottom = height() - labelBand;
    const qreal trackHeight = std::max<qreal>(4, trackBottom - trackTop);

    QColor track = m_captureColor;
    track.setAlphaF(0.12);
    painter->fillRect(QRectF(sidePadding, trackTop, width() - 2 * sidePadding, trackHeight), track);

    // One column of one pixel per count: one capture a column (a capture every 5 s
    // on a wide strip) is a faint line, a full column is solid.
    const int densest = m_captureColumns.isEmpty()
        ? 1
        : std::max(1, *std::max_element(m_captureColumns.cbegin(), m_captureColumns.cend()));
    for (int x = 0; x < m_captureColumns.size(); ++x) {
        if (const int count = m_captureColumns.at(x)) {
            QColor shade = m_captureColor;
            shade.setAlphaF(0.35 + 0.65 * std::min(1.0, std::sqrt(qreal(count) / densest)));
            painter->fillRect(QRectF(x, trackTop, 1, trackHeight), shade);
        }
        if (m_matchColumns.value(x))
            painter->fillRect(QRectF(x - 0.5, 0, 2, trackBottom), m_matchColor);
    }

    drawTimes(painter, trackBottom);

    if (const auto key = m_viewer ? m_viewer->currentKey() : std::nullopt) {
        const qreal x = xOfSecond(key->timestamp);
        painter->fillRect(QRectF(x - 1, 0, 3, trackBottom + 3), m_currentColor);
    }
}

void DayTimeline::drawTimes(QPainter *painter, qreal trackBottom)
{
    if (!m_viewer || !m_viewer->dayStart().isValid())
        return;
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    QColor tick = m_textColor;
    tick.setAlphaF(0.5);
    painter->setPen(tick);
    const auto [first, end] = shownSeconds();
    const qint64 step = zoomTicks[m_zoom];
    const qreal tickWidth = (width() - 2 * sidePadding) * qreal(step) / qreal(end - first);
    const int labelEvery = tickWidth >= 40 ? 1 : tickWidth >= 20 ? 3 : 6;
    // Ticks on the clock's own hours and minutes: counted from the day's start, which a
    // clock change can make 23 or 25 hours long.
    const qint64 dayStart = m_viewer->dayStart().toSecsSinceEpoch();
    for (qint64 at = dayStart + (first - dayStart + step - 1) / step * step; at <= end; at += step) {
        const qreal x = xOfSecond(at);
        painter->fillRect(QRectF(x, trackBottom, 1, 3), tick);
        if (((at - dayStart) / step) % labelEvery != 0 || at >= end)
            continue;
        const QTime time = QDateTime::fromSecsSinceEpoch(at).time();
        const QString label = m_zoom == 0 ? QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0'))
                                          : time.toString(QStringLiteral("HH:mm"));
        painter->drawText(QRectF(x - 20, trackBottom + 2, 40, labelBand - 2), Qt::AlignHCenter | Qt::AlignTop, label);
    }
}

} // namespace glintmere
