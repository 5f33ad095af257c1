#pragma once

#include "views/CaptureStore.h"

#include <QDateTime>

// An in-memory store for view tests; a search means what the reference search
// (tests/store/SearchReference) says it means.
class FakeCaptureStore : public glintmere::CaptureStore
{
    Q_OBJECT

public:
    using CaptureStore::CaptureStore;

    // Stores a capture and announces it like the real store's save.
    Q_INVOKABLE qint64 add(const QDateTime &time, const QStringList &tags = {}, const QUrl &uri = {});
    // Stores without announcing, as captures saved before a view opened.
    qint64 addQuietly(const QDateTime &time, const QStringList &tags = {}, const QUrl &uri = {});
    Q_INVOKABLE int pageRequests() const { return m_pageRequests; }
    // Every read fails with `error` from now on, as a damaged store's would; an
    // empty text makes reads succeed again.
    void setReadError(const QString &error) { m_readError = error; }

    glintmere::Expected<QList<glintmere::SliceRow>> slicesPage(const QString &searchText, std::optional<glintmere::SliceKey> after,
                                          int limit) const override;
    glintmere::Expected<QList<glintmere::DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const override;
    glintmere::Expected<QStringList> tagTexts(qint64 sliceId) const override;

private:
    struct Capture
    {
        glintmere::SliceRow row;
        QStringList tags;
    };
    QList<Capture> matching(const QString &searchText) const;

    QList<Capture> m_captures;
    mutable int m_pageRequests = 0;
    QString m_readError;
};
