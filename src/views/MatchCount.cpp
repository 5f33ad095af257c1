#include "views/MatchCount.h"

#include "store/SearchQuery.h"

#include "core/PrintableText.h"
#include "views/ViewsLog.h"

#include <QLocale>

namespace glintmere {

namespace {

// The search text as a message quotes it: what would move or reorder what follows
// written out (printableText), a long text cut.
QString quotedSearch(const QString &text)
{
    const QString cut = text.left(MatchCount::shownTextLength);
    QString shown = printableText(cut.size() < text.size() && cut.back().isHighSurrogate() ? cut.chopped(1) : cut);
    if (cut.size() < text.size())
        shown += QChar(0x2026);
    return QChar(0x201c) + shown + QChar(0x201d);
}

} // namespace

MatchCount::MatchCount(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &MatchCount::recount);
}

void MatchCount::setStore(CaptureStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        const auto later = [this] {
            if (!m_searchText.isEmpty())
                m_settle.start();
        };
        connect(m_store, &CaptureStore::sliceSaved, this, later);
        connect(m_store, &CaptureStore::capturesRemoved, this, later);
        connect(m_store, &CaptureStore::capturesRestored, this, later);
    }
    setCount(-1);
    m_settle.start();
    emit storeChanged();
}

void MatchCount::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // The count of the old text is not this one's.
    setCount(-1);
    m_settle.start();
    emit searchTextChanged();
}

void MatchCount::recount()
{
    m_settle.stop();
    if (!m_store || m_searchText.isEmpty()) {
        setCount(-1);
        return;
    }
    const auto page = m_store->slicesPage(m_searchText, std::nullopt, cap + 1);
    if (!page) {
        qCWarning(lcViews) << "the search's captures are not counted: reading them failed:" << page.error();
        setCount(-1);
        return;
    }
    setCount(int(page->size()));
}

void MatchCount::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    emit countChanged();
}

QString MatchCount::countText() const
{
    if (m_count < 0)
        return {};
    if (m_count > cap)
        return tr("%1+ captures").arg(QLocale().toString(cap));
    if (m_count == 1)
        return tr("1 capture");
    return tr("%1 captures").arg(QLocale().toString(m_count));
}

QString MatchCount::emptyMessage() const
{
    if (m_searchText.isEmpty())
        return tr("No captures yet.\nWhile capture is on, one arrives every 5 seconds.");
    // An app that names none in the record is no error: the message names the app.
    const SearchQuery query = SearchQuery::fromTypedText(m_searchText);
    if (!query.app.isEmpty() && query.text.isEmpty())
        return tr("No capture of an app named %1.").arg(quotedSearch(query.app));
    if (!query.app.isEmpty())
        return tr("No capture of an app named %1 holds %2.").arg(quotedSearch(query.app), quotedSearch(query.text));
    return tr("No capture holds %1.").arg(quotedSearch(m_searchText));
}

} // namespace glintmere
