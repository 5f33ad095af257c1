#pragma once

#include "views/PagedCaptureModel.h"

namespace glintmere {

// The captures matching a search text, newest first, read from the store in keyset
// pages as the list scrolls, never all at once. A capture saved while the model
// lives comes in at its place (the top, for a new one) when it matches.
// The base named in full: QML's type registration resolves it by that name.
class SliceListModel : public glintmere::PagedCaptureModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { SliceIdRole = Qt::UserRole + 1, TimestampRole, ImageUrlRole };
    Q_ENUM(Role)

    static constexpr int pageSize = 50;

    explicit SliceListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Prints the "Tags are: " line of one capture; its row calls this each time
    // it is built.
    Q_INVOKABLE void printTags(qint64 sliceId) const;

private:
    std::optional<QString> readPage(int limit, bool fromStart) override;
    void clearRows() override { m_rows.clear(); }
    void captureSaved(const SliceRow &row) override;

    QList<SliceRow> m_rows;
};

} // namespace glintmere
