// libFuzzer target: arbitrary bytes as a search text through the store's paged
// searches (folding, query building, the trigram and short-gram indexes), each
// answer held against the reference substring search over folded tags. A mismatch
// or any store warning (an SQL or index error the search swallowed) aborts.
#include "SearchInput.h"
#include "SearchReference.h"

#include "store/Database.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace glintmere;

namespace {

struct SearchStore
{
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    SearchReference reference;
};

SearchStore *store = nullptr;

void abortOnWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(abortOnWarning);
    store = new SearchStore;
    auto opened = Database::open(store->dir.filePath(QStringLiteral("Glintmere.sqlite")));
    if (!opened) {
        std::fprintf(stderr, "fuzz_search: %s\n", qPrintable(opened.error()));
        std::abort();
    }
    store->db = std::move(opened.value());
    // The same kind of captures as the search fuzz test, fewer: every input runs
    // the reference over all of them.
    TextSource source(20261215);
    const QString error = store->reference.fill(*store->db, source, 300);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fuzz_search: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = searchInput::text(data, size);
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const SearchReference &reference = store->reference;
    QString differs = reference.firstPageDiffers(*store->db, text);
    if (differs.isEmpty() && (flags & searchInput::paging)) {
        const QList<StoredCapture> &captures = reference.newestFirst();
        differs = reference.pagingDiffers(*store->db, text, captures[qsizetype(size * 7919) % captures.size()]);
    }
    if (differs.isEmpty() && (flags & searchInput::days))
        differs = reference.daysDiffer(*store->db, text);
    if (!differs.isEmpty()) {
        std::fprintf(stderr, "search [%s]: %s\n", qPrintable(printable(text)), qPrintable(differs));
        std::abort();
    }
    return 0;
}
