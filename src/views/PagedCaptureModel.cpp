#include "views/PagedCaptureModel.h"

#include "views/CaptureStore.h"
#include "views/ViewsLog.h"

namespace glintmere {

PagedCaptureModel::PagedCaptureModel(int pageSize, QObject *parent)
    : QAbstractListModel(parent)
    , m_pageSize(pageSize)
{
}

void PagedCaptureModel::setStore(CaptureStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &CaptureStore::sliceSaved, this, &PagedCaptureModel::captureSaved);
        connect(m_store, &CaptureStore::capturesRemoved, this, &PagedCaptureModel::capturesRemoved);
        connect(m_store, &CaptureStore::capturesMoved, this, &PagedCaptureModel::capturesMoved);
        connect(m_store, &CaptureStore::capturesRestored, this, &PagedCaptureModel::capturesRestored);
    }
    reload();
    emit storeChanged();
}

void PagedCaptureModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    reload();
    emit searchTextChanged();
}

void PagedCaptureModel::classBegin()
{
    m_complete = false;
}

void PagedCaptureModel::componentComplete()
{
    m_complete = true;
    reload();
}

void PagedCaptureModel::reload()
{
    if (!m_complete)
        return;
    if (!m_store) {
        beginResetModel();
        clearRows();
        m_exhausted = true;
        endResetModel();
        emit countChanged();
        return;
    }
    read(true);
}

void PagedCaptureModel::read(bool fromStart)
{
    if (const auto error = readPage(m_pageSize, fromStart)) {
        qCWarning(lcViews) << "reading the captures failed, the view keeps what it shows:" << *error;
        m_exhausted = true;
    }
}

bool PagedCaptureModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_exhausted;
}

void PagedCaptureModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    read(false);
}

} // namespace glintmere
