#include "views/PagedCaptureModel.h"

#include "views/CaptureStore.h"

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
    if (m_store)
    {
        connect(m_store, &CaptureStore::sliceSaved, this, &PagedCaptureModel::captureSaved);
        connect(m_store, &CaptureStore::capturesRemoved, this, &PagedCaptureModel::capturesRemoved);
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

void PagedCaptureModel::classBegin() { m_complete = false; }

void PagedCaptureModel::componentComplete()
{
    m_complete = true;
    reload();
}

void PagedCaptureModel::reload()
{
    if (!m_complete)
        return;
    // The first page is part of the reset, so that a view shows something before
    // it asks for more.
    beginResetModel();
    m_resetting = true;
    clearRows();
    m_exhausted = !m_store || readNextPage(m_pageSize) < m_pageSize;
    m_resetting = false;
    endResetModel();
    emit countChanged();
}

bool PagedCaptureModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && !m_exhausted; }

void PagedCaptureModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    m_exhausted = readNextPage(m_pageSize) < m_pageSize;
}

} // namespace glintmere
