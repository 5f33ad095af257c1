// Writes starting inputs for fuzz_search: `fuzz_search_inputs DIR [COUNT]`, search
// texts of the kinds the search fuzz test makes, against the same stored lines.
#include "SearchInput.h"
#include "SearchReference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace glintmere;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: fuzz_search_inputs DIR [COUNT]\n", stderr);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    QDir().mkpath(target);

    // The stored lines come from the same random start as the target's store.
    QTemporaryDir dir;
    auto db = Database::open(dir.filePath(QStringLiteral("Glintmere.sqlite")));
    if (!db) {
        std::fprintf(stderr, "fuzz_search_inputs: %s\n", qPrintable(db.error()));
        return 1;
    }
    TextSource lines(20261215);
    SearchReference reference;
    const QString error = reference.fill(*db.value(), lines, 300);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fuzz_search_inputs: %s\n", qPrintable(error));
        return 1;
    }

    TextSource texts(20261216);
    for (int i = 0; i < count; ++i) {
        QString text = texts.searchText(reference.storedLines());
        text.truncate(2000); // long texts slow every run; the fuzzer lengthens what it needs
        QFile file(QStringLiteral("%1/input-%2").arg(target).arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(searchInput::encode(text, std::uint8_t(texts.below(8)))) < 0) {
            std::fprintf(stderr, "fuzz_search_inputs: %s\n", qPrintable(file.errorString()));
            return 1;
        }
    }
    return 0;
}
