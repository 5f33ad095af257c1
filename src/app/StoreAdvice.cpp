#include "app/StoreAdvice.h"

#include <sqlite3.h>

namespace glintmere {

QString adviceForStoreFailure(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral(
            "The store is damaged. Quit Glintmere and run \"glintmere rebuild\": it keeps the damaged "
            "store and rebuilds the record from the capture files, with every text it can still read.");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full. Free some space: the waiting captures are saved at the next capture.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Another program holds the store (another Glintmere, or a tool reading it). Close it: "
                              "the waiting captures are saved at the next capture.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral(
            "The store cannot be written. Make it and its folder writable again, then restart Glintmere.");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return QStringLiteral("The disk could not be written. Check the disk and its free space: the waiting captures "
                              "are saved at the next capture that succeeds.");
    default:
        return QStringLiteral(
            "The waiting captures are saved at the next capture that succeeds; their files are kept.");
    }
}

QString adviceForUnopenableStore(const QString &reason)
{
    if (reason.contains(QLatin1String("newer version")))
        return QStringLiteral(
            "Use the newer Glintmere that wrote it, or rebuild: the store is then kept aside and a new "
            "one is made from the capture files.");
    if (reason.contains(QLatin1String("locked")) || reason.contains(QLatin1String("busy")))
        return QStringLiteral("Another program holds the store. Close it and start Glintmere again.");
    if (reason.startsWith(QLatin1String("The disk is full")))
        return QStringLiteral("Free some space on the disk and start Glintmere again: the store is kept as it was.");
    return QStringLiteral("Rebuild makes a new store from what this one still holds and from the capture files; this "
                          "one is kept aside, never deleted.");
}

QString commandLineAdviceForUnopenableStore(const QString &reason)
{
    if (reason.contains(QLatin1String("locked")) || reason.contains(QLatin1String("busy")))
        return QStringLiteral("Another program holds the store: close it and try again.");
    if (reason.startsWith(QLatin1String("The disk is full")))
        return QStringLiteral("Free some space on the disk and try again: the store is kept as it was.");
    const QString rebuild = QStringLiteral(
        "run \"glintmere rebuild\": it keeps this store aside, never deleted, and makes a new one from what it "
        "still holds and from the capture files.");
    if (reason.contains(QLatin1String("newer version")))
        return QStringLiteral("Use the newer Glintmere that wrote it, or ") + rebuild;
    return QStringLiteral("To record and search again, ") + rebuild;
}

QString adviceForDamagedStore()
{
    return QStringLiteral(
        "Searches and the list may miss captures until it is rebuilt. Rebuild makes a new store from what this one "
        "still holds and from the capture files; this one is kept aside, never deleted. Recording pauses meanwhile.");
}

} // namespace glintmere
