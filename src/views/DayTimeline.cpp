#include "views/DayTimeline.h"

#include "views/CaptureViewer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glintmere {

namespace {

constexpr qreal sidePadding = 8;
constexpr qreal matchBand = 8; // ticks of matches, at the top
constexpr qreal labelBand = 16; // hour labels, at the bottom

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
            emit currentXChanged();
            update();
        });
    }
    countColumns();
    update();
    emit viewerChanged();
    emit currentXChanged();
}

qreal DayTimeline::xOfSecond(qint64 second) const
{
    if (!m_viewer || !m_viewer->dayStart().isValid())
        return sidePadding;
    const qint64 start = m_viewer->dayStart().toSecsSinceEpoch();
    const qint64 length = std::max<qint64>(1, m_viewer->dayEnd().toSecsSinceEpoch() - start);
    return sidePadding + (width() - 2 * sidePadding) * qreal(second - start) / qreal(length);
}

qreal DayTimeline::fractionAt(qreal x) const
{
    const qreal span = width() - 2 * sidePadding;
    return span > 0 ? std::clamp((x - sidePadding) / span, qreal(0), qreal(1)) : 0;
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
    const auto add = [&](const QList<SliceKey> &keys, QVector<int> &counts) {
        for (const SliceKey &key : keys) {
            const int column = std::clamp(int(xOfSecond(key.timestamp)), 0, columns - 1);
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

    // Hours: a tick each, a label every few as the width allows.
    if (m_viewer && m_viewer->dayStart().isValid()) {
        QFont font = painter->font();
        font.setPixelSize(10);
        painter->setFont(font);
        const qreal hourWidth = (width() - 2 * sidePadding) / 24;
        const int labelEvery = hourWidth >= 40 ? 1 : hourWidth >= 20 ? 3 : 6;
        QColor tick = m_textColor;
        tick.setAlphaF(0.5);
        // A day of a clock change has 23 or 25 of them.
        const int hours = int(m_viewer->dayStart().secsTo(m_viewer->dayEnd()) / 3600);
        for (int hour = 0; hour <= hours; ++hour) {
            const QDateTime moment = m_viewer->dayStart().addSecs(qint64(hour) * 3600);
            const qreal x = xOfSecond(moment.toSecsSinceEpoch());
            painter->fillRect(QRectF(x, trackBottom, 1, 3), tick);
            if (hour % labelEvery == 0 && hour < hours) {
                painter->setPen(tick);
                painter->drawText(QRectF(x - 20, trackBottom + 2, 40, labelBand - 2), Qt::AlignHCenter | Qt::AlignTop,
                    QStringLiteral("%1").arg(moment.time().hour(), 2, 10, QLatin1Char('0')));
            }
        }
    }

    if (const auto key = m_viewer ? m_viewer->currentKey() : std::nullopt) {
        const qreal x = xOfSecond(key->timestamp);
        painter->fillRect(QRectF(x - 1, 0, 3, trackBottom + 3), m_currentColor);
    }
}

} // namespace glintmere
