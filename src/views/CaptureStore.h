#pragma once

#include "core/Expected.h"
#include "store/StoreRows.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace glintmere {

// What the views read of the store: newest-first keyset pages of captures and of
// days, a capture's recognised lines, and a signal for each capture saved. The
// application hands the views the one over the process's store; tests give them
// their own.
class CaptureStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the store")

public:
    using QObject::QObject;

    // `searchText` is data: a capture matches when one of its tags contains it,
    // ignoring case and diacritics; the empty text matches every capture. A read
    // that fails gives its reason, never an empty page.
    virtual Expected<QList<SliceRow>> slicesPage(const QString &searchText, std::optional<SliceKey> after,
                                                 int limit) const = 0;
    virtual Expected<QList<DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const = 0;
    virtual Expected<QStringList> tagTexts(qint64 sliceId) const = 0;

    // Whether the saved capture `row` matches `searchText`: the one-row page that
    // starts just before it in newest-first order is that capture or not.
    Expected<bool> matches(const SliceRow &row, const QString &searchText) const;

signals:
    void sliceSaved(const glintmere::SliceRow &row);
};

} // namespace glintmere
