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
// are (ticks above), the hours, and the capture shown. Dragging over it is the
// view's business; `fractionAt` maps a point to the day.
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

public:
    explicit DayTimeline(QQuickItem *parent = nullptr);

    CaptureViewer *viewer() const { return m_viewer; }
    void setViewer(CaptureViewer *viewer);
    qreal currentX() const;

    Q_INVOKABLE qreal fractionAt(qreal x) const;
    void paint(QPainter *painter) override;

signals:
    void viewerChanged();
    void colorsChanged();
    void currentXChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void countColumns();
    qreal xOfSecond(qint64 second) const;

    QPointer<CaptureViewer> m_viewer;
    QVector<int> m_captureColumns; // captures per pixel column
    QVector<int> m_matchColumns;
    QColor m_captureColor = Qt::gray;
    QColor m_matchColor = Qt::yellow;
    QColor m_currentColor = Qt::blue;
    QColor m_textColor = Qt::black;
};

} // namespace glintmere
