#pragma once

#include "core/PrintableText.h"

#include "store/CaptureDecoder.h"
#include "store/StoreRows.h"
#include "views/CapturePictures.h"
#include "views/CaptureStore.h"
#include "views/FramePictureFiles.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace glintmere {

class DesktopOpener;

// One capture at full size and the way through time from it: the captures of its
// local day (for stepping and the timeline), where the search text stands on it, and
// the matching captures before and after. Stepping never leaves a gap: past either end
// of the day it goes on into the neighbouring day that has captures.
class CaptureViewer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(glintmere::CaptureStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

    Q_PROPERTY(bool hasCapture READ hasCapture NOTIFY captureChanged)
    Q_PROPERTY(qint64 sliceId READ sliceId NOTIFY captureChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY captureChanged)
    // The capture's size in pixels, from its file's header; invalid when unreadable.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY captureChanged)
    Q_PROPERTY(QDateTime captureTime READ captureTime NOTIFY captureChanged)
    // "Capture of 14:05:03, Tuesday, 2 March 2027" (the window's title); empty without one.
    Q_PROPERTY(QString title READ title NOTIFY captureChanged)
    // The app and title of the window in front, escaped for showing; empty where unknown.
    Q_PROPERTY(QString appName READ appName NOTIFY captureChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY captureChanged)
    // The monitor the capture shows, 1 the primary; 0 with no capture.
    Q_PROPERTY(int monitor READ monitor NOTIFY captureChanged)
    // Place of the capture among its day's captures, from 1.
    Q_PROPERTY(int captureNumber READ captureNumber NOTIFY captureChanged)
    Q_PROPERTY(QStringList lines READ lines NOTIFY captureChanged)
    // Boxes (image pixels) of the capture's lines that contain the search text.
    Q_PROPERTY(QVariantList outlines READ outlines NOTIFY matchesChanged)
    // Matching lines stored without a box, listed beside the image instead.
    Q_PROPERTY(QStringList unplacedMatches READ unplacedMatches NOTIFY matchesChanged)
    // Place of the capture among the day's matching captures, from 1; 0 when it does not match.
    Q_PROPERTY(int matchNumber READ matchNumber NOTIFY matchesChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY matchesChanged)
    // Pictures to keep decoded: the shown capture, the next two in the direction of
    // travel and the one behind. A picture keeps its slot while it stays in the set,
    // so that a view holding one image per slot never lets go of a picture it is
    // about to show (Qt drops unheld large pictures from its cache at once).
    Q_PROPERTY(QList<QUrl> decodeSlots READ decodeSlots NOTIFY captureChanged)
    Q_PROPERTY(int decodeSlotCount READ decodeSlotCount CONSTANT)

    // Why the last "Open image" or "Show in folder" came to nothing; empty otherwise,
    // and again once another capture is shown.
    Q_PROPERTY(QString actionProblem READ actionProblem NOTIFY actionProblemChanged)
    // That the last step to a match found none further that way ("This is the last
    // match"); empty otherwise, and again once another capture shows or the search changes.
    Q_PROPERTY(QString matchNotice READ matchNotice NOTIFY matchNoticeChanged)

    Q_PROPERTY(QDateTime dayStart READ dayStart NOTIFY dayChanged)
    Q_PROPERTY(int captureCount READ captureCount NOTIFY dayChanged)

public:
    explicit CaptureViewer(QObject *parent = nullptr);

    CaptureStore *store() const { return m_store; }
    void setStore(CaptureStore *store);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    bool hasCapture() const { return m_current.has_value(); }
    qint64 sliceId() const { return m_current ? m_current->id : 0; }
    // What the view's image loads (see pictureUrl()).
    QUrl imageUrl() const { return m_current ? pictureUrl(m_current->uri) : QUrl(); }
    QSize imageSize() const { return m_imageSize; }
    QDateTime captureTime() const;
    QString title() const;
    int captureNumber() const { return m_current ? int(m_index) + 1 : 0; }
    QString appName() const { return m_current ? printableText(m_current->window.appName()) : QString(); }
    int monitor() const { return m_current ? m_current->monitor : 0; }
    QString windowTitle() const { return m_current ? printableText(m_current->window.title) : QString(); }
    QStringList lines() const;
    QVariantList outlines() const;
    QStringList unplacedMatches() const;
    int matchNumber() const;
    int matchCount() const { return int(m_dayMatches.size()); }
    QList<QUrl> decodeSlots() const { return m_slots; }
    static constexpr int slotCount = 4;
    int decodeSlotCount() const { return slotCount; }
    QDateTime dayStart() const { return m_dayStart; }
    QDateTime dayEnd() const { return m_dayEnd; }
    int captureCount() const { return int(m_dayKeys.size()); }

    // The day's captures and matching captures, oldest first (the timeline draws them).
    const QList<SliceKey> &dayKeys() const { return m_dayKeys; }
    const QList<SliceKey> &dayMatches() const { return m_dayMatches; }
    std::optional<SliceKey> currentKey() const;

    Q_INVOKABLE void open(qint64 sliceId);
    Q_INVOKABLE void close();
    // Previous (-1) or next (+1) capture in time.
    Q_INVOKABLE void step(int direction);
    // The first capture a minute or more later (+1), or earlier (-1).
    Q_INVOKABLE void stepMinute(int direction);
    Q_INVOKABLE void toDayStart();
    Q_INVOKABLE void toDayEnd();
    // The capture nearest to a point of the day, as a fraction of it from 0 to 1.
    Q_INVOKABLE void scrubTo(qreal fraction);
    // The next (+1) or previous (-1) matching capture in time, on any day.
    Q_INVOKABLE void stepMatch(int direction);

    // Deletes the shown capture (see PendingDeletion); the viewer moves on to its neighbour in the
    // direction of travel, or closes when none is left.
    Q_INVOKABLE void deleteCurrent();

    // "Copy text": the capture's recognised lines, one a line.
    Q_INVOKABLE void copyText() const;
    // Hands the capture's picture to the desktop's image program: its file, or for an
    // archived capture a picture of its frame (FramePictureFiles).
    Q_INVOKABLE void openImage();
    // Shows the capture's file (or its segment) in the desktop's file manager.
    Q_INVOKABLE void showInFolder();
    QString actionProblem() const { return m_actionProblem; }
    QString matchNotice() const { return m_matchNotice; }

signals:
    void storeChanged();
    void searchTextChanged();
    void captureChanged();
    void matchesChanged();
    void dayChanged();
    void actionProblemChanged();
    void matchNoticeChanged();

private:
    void setActionProblem(const QString &problem);
    void setMatchNotice(const QString &notice);
    void show(const SliceRow &row);
    void showKey(qsizetype index);
    void loadDay(const QDate &day);
    void loadDayMatches();
    void updateMatches();
    void updateSlots();
    void captureSaved(const SliceRow &row);
    void capturesRemoved(const QList<SliceKey> &keys);
    void capturesMoved(const QList<SliceKey> &keys);
    void capturesRestored(const QList<SliceKey> &keys);

    QPointer<CaptureStore> m_store;
    QString m_searchText;

    QDate m_day;
    QDateTime m_dayStart;
    QDateTime m_dayEnd;
    QList<SliceKey> m_dayKeys; // every capture of the day, oldest first
    QList<SliceKey> m_dayMatches; // the day's matching captures, oldest first

    std::optional<SliceRow> m_current;
    qsizetype m_index = 0; // of the current capture in m_dayKeys
    int m_direction = 1; // of the last step
    QList<TagLine> m_lines;
    QList<TagLine> m_matches;
    QSize m_imageSize;
    QList<QUrl> m_slots;
    // Reads the shown capture's size (main thread).
    std::unique_ptr<CaptureDecoder> m_decoder = std::make_unique<CaptureDecoder>();
    FramePictureFiles m_framePictures;
    DesktopOpener *m_opener = nullptr;
    QString m_actionProblem;
    QString m_matchNotice;
};

} // namespace glintmere
