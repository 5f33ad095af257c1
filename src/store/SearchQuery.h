#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace glintmere {

// What a search asks of the record: captures with a line that contains `text`
// (ignoring case and diacritics; every capture for an empty text), of the app `app`
// when one is named (either part of the window's WM_CLASS, whole, in any case), taken
// on the local days from `firstDay` to `lastDay` (each bound optional, both included),
// of the monitor numbered `monitor` when one is named (1 the primary; 0 for every one).
// Every part is data: bound as a parameter, never a pattern.
struct SearchQuery
{
    SearchQuery() = default;
    // A search by text alone, taken as it stands: nothing in it is read as a filter.
    SearchQuery(const QString &searchText)
        : text(searchText)
    {
    }

    // What the user typed into a search: the words "app:NAME" (app:"NAME WITH SPACES"),
    // "from:YYYY-MM-DD", "to:YYYY-MM-DD" and "monitor:N" set the filters (the last of each kind
    // counts) and leave the text with the space beside them; the rest is the text,
    // exactly as typed. A word that does not read as a filter ("app:" alone, a date
    // that is no date) stays part of the text.
    static SearchQuery fromTypedText(const QString &typed);

    QString text;
    QString app;
    std::optional<QDate> firstDay;
    std::optional<QDate> lastDay;
    int monitor = 0;

    bool hasFilters() const { return !app.isEmpty() || firstDay || lastDay || monitor != 0; }
    friend bool operator==(const SearchQuery &, const SearchQuery &) = default;
};

} // namespace glintmere
