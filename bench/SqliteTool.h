#pragma once

#include <QString>

// The sqlite3 command-line tool as the reference the store benchmarks measure
// against: one query on a store file, read-only, its output thrown away.
struct SqliteToolCost
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Wall and CPU time of the sqlite3 tool running `sql` on `store` (read-only unless
// `writes`); zero when the tool cannot be run (the benchmark says so).
SqliteToolCost runSqliteTool(const QString &store, const QString &sql, bool writes = false);

// A line saying which SQLite the tool runs on when it is not the one the program links
// (the tool is Debian's, the program's is built in); empty when they agree.
QString sqliteToolVersionNote();

// The plain SQL form of a search: a tag whose text contains `text` (LIKE folds
// ASCII case only, so it is a lower bound of the work of a real search).
QString likeCondition(const QString &text);

// The days of a gallery page in one statement: captures grouped by local calendar
// day, newest day first, with their count and newest capture.
QString daysReferenceQuery(const QString &searchText, int limit);
