#include "SqliteTool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

SqliteToolCost runSqliteTool(const QString &store, const QString &sql, bool writes)
{
    const QByteArray path = QFile::encodeName(store);
    const QByteArray query = sql.toUtf8();
    char *const argv[] = {const_cast<char *>("sqlite3"), const_cast<char *>(writes ? "-bail" : "-readonly"),
        const_cast<char *>(path.constData()), const_cast<char *>(query.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    SqliteToolCost cost;
    const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "  cannot run sqlite3\n");
        return cost;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    cost.wallMs = double(timer.nsecsElapsed()) / 1e6;
    cost.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return cost;
}

QString sqliteToolVersionNote()
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("--version")});
    if (!tool.waitForFinished(10000))
        return QStringLiteral("reference: the sqlite3 tool cannot be run");
    const QString toolVersion = QString::fromUtf8(tool.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    const QString linked = QString::fromLatin1(sqlite3_libversion());
    if (toolVersion.trimmed() == linked)
        return {};
    return QStringLiteral("reference: the sqlite3 tool runs on SQLite %1, the program on SQLite %2")
        .arg(toolVersion.trimmed(), linked);
}

QString likeCondition(const QString &text)
{
    QString literal = text;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    // The runs over a capture end in its block of 1024 seconds.
    return QStringLiteral("EXISTS (SELECT 1 FROM line_run r JOIN line l ON l.id = r.line_id WHERE r.last_id >= s.id "
                          "AND r.last_id < (((s.id >> 20) + 1) << 20) AND r.first_id <= s.id AND l.text LIKE '%%1%')")
        .arg(literal);
}

QString daysReferenceQuery(const QString &searchText, int limit)
{
    const QString where = searchText.isEmpty() ? QString() : QStringLiteral("WHERE ") + likeCondition(searchText);
    return QStringLiteral(
        "SELECT date(s.timestamp, 'unixepoch', 'localtime') AS d, count(*), max(s.id) FROM slice s %1 "
        "GROUP BY d ORDER BY d DESC LIMIT %2;")
        .arg(where)
        .arg(limit);
}
