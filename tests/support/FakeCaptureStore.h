#pragma once

#include "views/CaptureStore.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>

// An in-memory store for view tests: matching ignores case only (diacritics are
// the real store's business, tested there and in the search view's tests).
class FakeCaptureStore : public glintmere::CaptureStore
{
    Q_OBJECT

public:
    using CaptureStore::CaptureStore;

    // Stores a capture and announces it like the real store's save.
    Q_INVOKABLE qint64 add(const QDateTime &time, const QStringList &tags = {}, const QUrl &uri = {});
    // Stores without announcing, as captures saved before a view opened.
    qint64 addQuietly(const QDateTime &time, const QStringList &tags = {}, const QUrl &uri = {});
    // Stores a capture whose lines carry boxes (rects; a missing one means none) and
    // announces it.
    Q_INVOKABLE qint64 addBoxed(
        const QDateTime &time, const QStringList &tags, const QVariantList &boxes, const QUrl &uri = {});
    // Stores a capture whose lines may carry boxes, without announcing it.
    qint64 addLines(const QDateTime &time, const QList<glintmere::TagLine> &lines, const QUrl &uri = {});
    // Gives a stored capture new lines and announces it again, as text read late.
    void replaceLines(qint64 sliceId, const QList<glintmere::TagLine> &lines);
    Q_INVOKABLE int pageRequests() const { return m_pageRequests; }
    // Every read fails with `error` from now on, as a damaged store's would; an
    // empty text makes reads succeed again.
    void setReadError(const QString &error) { m_readError = error; }

    glintmere::Expected<QList<glintmere::SliceRow>> slicesPage(
        const QString &searchText, std::optional<glintmere::SliceKey> after, int limit) const override;
    glintmere::Expected<QList<glintmere::DayRow>> daysPage(
        const QString &searchText, std::optional<QDate> before, int limit) const override;
    glintmere::Expected<QStringList> tagTexts(qint64 sliceId) const override;
    glintmere::Expected<int> countToDelete(const glintmere::DeletionScope &scope) override;
    glintmere::Expected<glintmere::HeldDeletion> holdDeletion(const glintmere::DeletionScope &scope) override;
    glintmere::Expected<int> carryOutDeletion(quint64 handle) override;
    void restoreDeletion(quint64 handle) override;
    // Captures stored, hidden ones too.
    Q_INVOKABLE int storedCount() const { return int(m_captures.size()); }
    glintmere::Expected<QList<glintmere::TagLine>> tagLines(qint64 sliceId) const override;
    glintmere::Expected<QList<glintmere::SliceKey>> sliceKeys(
        const QString &searchText, qint64 firstSecond, qint64 endSecond) const override;
    glintmere::Expected<std::optional<glintmere::SliceRow>> nextInTime(
        const QString &searchText, glintmere::SliceKey key) const override;
    glintmere::Expected<std::optional<glintmere::SliceRow>> slice(qint64 id) const override;

private:
    struct Capture
    {
        glintmere::SliceRow row;
        QList<glintmere::TagLine> lines;
    };
    QList<Capture> matching(const QString &searchText) const;
    QList<qint64> idsIn(const glintmere::DeletionScope &scope) const;

    QList<Capture> m_captures;
    mutable int m_pageRequests = 0;
    QString m_readError;
    QHash<quint64, QList<qint64>> m_held;
    QSet<qint64> m_hidden;
    quint64 m_nextHandle = 1;
    qint64 m_nextId = 1;
};
