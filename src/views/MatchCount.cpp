#include "views/MatchCount.h"

#include "views/ViewsLog.h"

#include <QLocale>

namespace glintmere {

namespace {

// The search text as a message quotes it: characters that would move or reorder
// what follows written out, a long text cut.
QString quotedSearch(const QString &text)
{
    QString shown;
    qsizetype taken = 0;
    for (; taken < text.size() && shown.size() < MatchCount::shownTextLength; ++taken) {
        const char16_t c = text.at(taken).unicode();
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool reorders
            = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (control || reorders)
            shown += QStringLiteral("\\u{%1}").arg(QString::number(c, 16).toUpper());
        else
            shown += text.at(taken);
    }
    if (taken < text.size()) {
        // Never half of a surrogate pair at the cut.
        if (shown.back().isHighSurrogate())
            shown.chop(1);
        shown += QChar(0x2026);
    }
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
    return tr("No capture holds %1.").arg(quotedSearch(m_searchText));
}

} // namespace glintmere
