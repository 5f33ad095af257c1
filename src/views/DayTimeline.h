#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

class CaptureViewer;

// The viewer's day as a strip: where captures are (a column's shade says how many
// fall in it, so a dense morning and a sparse evening both read), where matches
// are (ticks above), the time, and the capture shown. It zooms from the whole day to
// the hour or the ten minutes around the capture shown, which it follows. Dragging
// over it is the view's business; `fractionAt` maps a point to the day.
class DayTimeline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(glintmere::CaptureViewer *viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
    Q_PROPERTY(QColor captureColor MEMBER m_captureColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor matchColor MEMBER m_matchColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor currentColor MEMBER m_currentColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textColor MEMBER m_textColor NOTIFY colorsChanged)
    // The current capture's place on the strip, in item coordinates.
    Q_PROPERTY(qreal currentX READ currentX NOTIFY currentXChanged)
    // 0 the whole day, 1 an hour, 2 ten minutes; `spanName` says which.
    Q_PROPERTY(int zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString spanName READ spanName NOTIFY zoomChanged)

public:
    explicit DayTimeline(QQuickItem *parent = nullptr);

    CaptureViewer *viewer() const { return m_viewer; }
    void setViewer(CaptureViewer *viewer);
    qreal currentX() const;

    static constexpr int maxZoom = 2;
    int zoom() const { return m_zoom; }
    void setZoom(int zoom);
    Q_INVOKABLE void zoomBy(int steps) { setZoom(m_zoom + steps); }
    QString spanName() const;

    // The fraction of the day (not of the strip) at `x`.
    Q_INVOKABLE qreal fractionAt(qreal x) const;
    void paint(QPainter *painter) override;

signals:
    void viewerChanged();
    void colorsChanged();
    void currentXChanged();
    void zoomChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void countColumns();
    qreal xOfSecond(qint64 second) const;
    // The seconds the strip shows, [first, end): the day, or the span around the
    // capture shown, kept within the day.
    std::pair<qint64, qint64> shownSeconds() const;
    void drawTimes(QPainter *painter, qreal trackBottom);

    QPointer<CaptureViewer> m_viewer;
    QVector<int> m_captureColumns; // captures per pixel column
    QVector<int> m_matchColumns;
    QColor m_captureColor = Qt::gray;
    QColor m_matchColor = Qt::yellow;
    QColor m_currentColor = Qt::blue;
    QColor m_textColor = Qt::black;
    int m_zoom = 0;
};

} // namespace glintmere
