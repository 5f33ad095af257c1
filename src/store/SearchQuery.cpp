#include "store/SearchQuery.h"

#include <QList>

namespace glintmere {

namespace {

struct FilterWord
{
    qsizetype start = 0;
    qsizetype end = 0; // one past the word
};

bool startsWithKey(QStringView word, QLatin1StringView key)
{
    return word.startsWith(key, Qt::CaseInsensitive);
}

// The end of the word that starts at `start`: the next space, or for app:"..." the
// closing quote (an unclosed quote runs to the end).
qsizetype wordEnd(const QString &typed, qsizetype start)
{
    constexpr QLatin1StringView quotedApp("app:\"");
    if (startsWithKey(QStringView(typed).mid(start), quotedApp)) {
        const qsizetype close = typed.indexOf(QLatin1Char('"'), start + quotedApp.size());
        if (close >= 0)
            return close + 1;
    }
    qsizetype end = start;
    while (end < typed.size() && !typed[end].isSpace())
        ++end;
    return end;
}

std::optional<QDate> dayOf(QStringView text)
{
    // Only the plain ISO form: "2025-01-31".
    if (text.size() != 10)
        return std::nullopt;
    const QDate day = QDate::fromString(text.toString(), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

// Reads one word as a filter into `query`; false when it is none.
bool readFilter(QStringView word, SearchQuery &query)
{
    constexpr QLatin1StringView app("app:");
    constexpr QLatin1StringView from("from:");
    constexpr QLatin1StringView to("to:");
    constexpr QLatin1StringView monitor("monitor:");
    if (startsWithKey(word, monitor)) {
        bool isNumber = false;
        const int number = word.mid(monitor.size()).toInt(&isNumber);
        if (!isNumber || number < 1 || !word.mid(monitor.size()).front().isDigit())
            return false;
        query.monitor = number;
        return true;
    }
    if (startsWithKey(word, app)) {
        QStringView name = word.mid(app.size());
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        if (name.trimmed().isEmpty())
            return false;
        query.app = name.toString();
        return true;
    }
    for (const auto &[key, bound] : {std::pair {from, &query.firstDay}, std::pair {to, &query.lastDay}}) {
        if (!startsWithKey(word, key))
            continue;
        const auto day = dayOf(word.mid(key.size()));
        if (!day)
            return false;
        *bound = day;
        return true;
    }
    return false;
}

} // namespace

SearchQuery SearchQuery::fromTypedText(const QString &typed)
{
    SearchQuery query;
    QList<FilterWord> filters;
    for (qsizetype start = 0; start < typed.size();) {
        if (typed[start].isSpace()) {
            ++start;
            continue;
        }
        const qsizetype end = wordEnd(typed, start);
        if (readFilter(QStringView(typed).mid(start, end - start), query))
            filters << FilterWord {start, end};
        start = end;
    }
    if (filters.isEmpty()) {
        query.text = typed;
        return query;
    }
    // Each filter goes with the spaces after it, or before it at the end of the text.
    QString text;
    qsizetype kept = 0;
    for (const FilterWord &filter : std::as_const(filters)) {
        qsizetype from = filter.start;
        qsizetype to = filter.end;
        while (to < typed.size() && typed[to].isSpace())
            ++to;
        if (to == typed.size()) {
            while (from > kept && typed[from - 1].isSpace())
                --from;
        }
        text += QStringView(typed).mid(kept, from - kept);
        kept = to;
    }
    text += QStringView(typed).mid(kept);
    query.text = text;
    return query;
}

} // namespace glintmere
