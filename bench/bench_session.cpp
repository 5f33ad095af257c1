// Replays the frames of a recorded desktop session through the recogniser twice in one
// run: whole-screen (every frame read whole, as before incremental reading) and
// incremental (each frame read as the next capture of the screen). Prints:
// - CPU seconds per capture of both (mean, p50, p95) and their ratio;
// - recall: the share of the whole-screen words of a frame (case-folded runs of 4 or
//   more letters or digits) that the incremental lines of the same frame hold;
// - stale words: incremental words that an earlier frame's whole-screen text had and
//   this frame's has not (text shown as present after it left the screen);
// - an idle tick (only the panel clock changed) against a whole-screen one;
// - the resident memory of the recogniser;
// - a ceiling for recall and stale words: the same frames taken incrementally, but
//   every changed part taken from the whole-screen reading of that frame itself, so
//   that what is left is the whole-screen reading of unchanged pixels differing from
//   frame to frame, which no reading of only what changed can follow.
//
//   bench_session FRAMES_DIR [--frames N] [--detail] [--show NNN.jpg] [--whole-from FILE]
//
// --show prints the lines of one frame as both passes read them, with their boxes.
// --whole-from takes the whole-screen pass (lines and CPU) from FILE where it holds as
// many frames, and writes it there where there is no FILE: for trying changes of the incremental reading faster;
// figures to report come from runs without it, both passes measured side by side.
//
// FRAMES_DIR holds NNN.jpg in capture order (see /work/shared/fixtures/desktop-session).
// Everything runs on the main thread with one OCR thread, so the thread's CPU clock is
// a capture's whole recognition cost.
#include "app/ProcessSetup.h"
#include "recognition/RecognitionImage.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenMemory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

using namespace glintmere;

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QSet<QString> wordsOf(const QList<TextLine> &lines)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]{4,}"));
    QSet<QString> words;
    for (const TextLine &line : lines) {
        for (auto match = word.globalMatch(line.text); match.hasNext();)
            words.insert(match.next().captured().toCaseFolded());
    }
    return words;
}

// Whether `word` differs from one of `words` by at most one letter (two in words of
// eight or more): the same screen text read a little differently ("warning" and
// "waring"). Words with digits never count: a changed number is new text.
bool hasReadingVariant(const QString &word, const QSet<QString> &words)
{
    static const QRegularExpression digit(QStringLiteral("\\p{N}"));
    if (word.contains(digit))
        return false;
    const qsizetype allowed = word.size() >= 8 ? 2 : 1;
    for (const QString &other : words) {
        if (other == word || std::abs(other.size() - word.size()) > allowed || other.contains(digit))
            continue;
        // Levenshtein distance, one row at a time.
        std::vector<qsizetype> row(std::size_t(other.size()) + 1);
        std::iota(row.begin(), row.end(), 0);
        for (qsizetype i = 1; i <= word.size(); ++i) {
            qsizetype diagonal = row[0];
            row[0] = i;
            for (qsizetype j = 1; j <= other.size(); ++j) {
                const qsizetype above = row[std::size_t(j)];
                row[std::size_t(j)] = std::min(
                    {above + 1, row[std::size_t(j - 1)] + 1, diagonal + (word[i - 1] == other[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row.back() <= allowed)
            return true;
    }
    return false;
}

struct Pass
{
    QList<double> cpu; // seconds per frame
    QList<QList<TextLine>> lines; // per frame
    qint64 rssKiB = 0; // after the pass
};

// The whole-screen pass kept in `path` (see --whole-from).
bool loadPass(const QString &path, qsizetype frames, Pass &pass)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    qsizetype count = 0;
    in >> count >> pass.cpu >> pass.rssKiB;
    for (qsizetype i = 0; i < count; ++i) {
        qsizetype lines = 0;
        in >> lines;
        QList<TextLine> read;
        for (qsizetype j = 0; j < lines; ++j) {
            TextLine line;
            in >> line.text >> line.box;
            read << line;
        }
        pass.lines << read;
    }
    pass.cpu = pass.cpu.mid(0, frames);
    pass.lines = pass.lines.mid(0, frames);
    return in.status() == QDataStream::Ok && count >= frames && pass.cpu.size() == frames;
}

void savePass(const QString &path, const Pass &pass)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    out << pass.lines.size() << pass.cpu << pass.rssKiB;
    for (const QList<TextLine> &lines : pass.lines) {
        out << lines.size();
        for (const TextLine &line : lines)
            out << line.text << line.box;
    }
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))];
}

double mean(const QList<double> &values)
{
    return values.isEmpty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

Pass replay(const QStringList &frames, Refinery::Sequence sequence)
{
    Refinery refinery(QStringLiteral("eng"));
    Pass pass;
    for (const QString &frame : frames) {
        const double before = threadCpuSeconds();
        const auto lines = refinery.recognizeFile(frame, sequence);
        pass.cpu << threadCpuSeconds() - before;
        if (!lines)
            std::fprintf(stderr, "bench_session: %s\n", qPrintable(lines.error()));
        pass.lines << (lines ? lines.value() : QList<TextLine>());
    }
    pass.rssKiB = statusKiB("VmRSS:");
    return pass;
}

// Only the clock changed: the whole-screen lines of the frame and the one before it
// differ in at most one line each.
bool isIdleTick(const QList<TextLine> &previous, const QList<TextLine> &current)
{
    const QStringList before = lineTexts(previous), now = lineTexts(current);
    int gone = 0, added = 0;
    for (const QString &line : before)
        gone += !now.contains(line);
    for (const QString &line : now)
        added += !before.contains(line);
    return gone <= 1 && added <= 1;
}

// The frames taken as consecutive captures of one screen, with each changed part read
// exactly as the whole-screen reading of that frame reads it: lines in unchanged tiles
// are kept from the frames before (moved with a scroll), and the whole-screen lines
// centred in the changed parts take the place of the rest, as the incremental reading
// merges what it reads there.
QList<QList<TextLine>> perfectPartsReplay(const QStringList &frames, const QList<QList<TextLine>> &whole)
{
    ScreenMemory memory;
    QList<QList<TextLine>> result;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QFile file(frames[i]);
        const auto image = file.open(QIODevice::ReadOnly) ? decodeJpegForRecognition(file.readAll())
                                                          : Expected<PixPtr>::failure(file.errorString());
        if (!image) {
            memory.clear();
            result << whole[i];
            continue;
        }
        LumaFrame frame = LumaFrame::of(image->get());
        const RecognitionPlan plan = memory.plan(frame, 0);
        QList<ReadLine> lines = plan.wholeFrame ? QList<ReadLine>() : plan.kept;
        for (const TextLine &line : whole[i]) {
            const QPoint centre = line.box.center();
            const bool inChangedPart = std::any_of(plan.regions.cbegin(), plan.regions.cend(),
                [&](const ChangedRegion &region) { return region.changed.contains(centre); });
            const bool kept = std::any_of(plan.kept.cbegin(), plan.kept.cend(), [&](const ReadLine &kept) {
                return kept.line.box.height() <= 2 * line.box.height() && kept.line.box.contains(centre);
            });
            if (plan.wholeFrame || (inChangedPart && !kept))
                lines << ReadLine {line};
        }
        sortInReadingOrder(lines);
        result << textLinesOf(lines);
        memory.remember(std::move(frame), std::move(lines), plan, 0);
    }
    return result;
}

struct Agreement
{
    qint64 wholeWords = 0, found = 0, words = 0, stale = 0;
    double recall() const { return wholeWords ? double(found) / double(wholeWords) : 1.0; }
    double staleShare() const { return words ? double(stale) / double(words) : 0.0; }
};

} // namespace

int main(int argc, char **argv)
{
    ensureSingleThreadedOcr(argv);
    keepHeapSmall(); // as the program does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        std::fputs("Usage: bench_session FRAMES_DIR [--frames N] [--detail] [--show NNN.jpg]\n", stderr);
        return 2;
    }
    const QDir dir(args.first());
    QStringList frames;
    for (const QString &name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        frames << dir.filePath(name);
    const qsizetype limit = args.contains(QStringLiteral("--frames"))
        ? args.value(args.indexOf(QStringLiteral("--frames")) + 1).toInt()
        : frames.size();
    frames = frames.mid(0, limit);
    const bool detail = args.contains(QStringLiteral("--detail"));
    const QString shown
        = args.contains(QStringLiteral("--show")) ? args.value(args.indexOf(QStringLiteral("--show")) + 1) : QString();
    if (frames.size() < 2) {
        std::fprintf(stderr, "bench_session: %s holds fewer than two frames\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("%lld frames of %s\n", qlonglong(frames.size()), qPrintable(dir.path()));
    std::printf("resident memory before recognition: %lld MiB\n", statusKiB("VmRSS:") / 1024);

    QElapsedTimer wall;
    wall.start();
    const QString wholeFrom = args.contains(QStringLiteral("--whole-from"))
        ? args.value(args.indexOf(QStringLiteral("--whole-from")) + 1)
        : QString();
    Pass wholePass;
    if (wholeFrom.isEmpty() || !loadPass(wholeFrom, frames.size(), wholePass)) {
        wholePass = replay(frames, Refinery::Sequence::Alone);
        if (!wholeFrom.isEmpty() && !QFileInfo::exists(wholeFrom))
            savePass(wholeFrom, wholePass);
    } else {
        std::printf("whole-screen pass taken from %s\n", qPrintable(wholeFrom));
    }
    const Pass &whole = wholePass;
    const double wholeWall = double(wall.restart()) / 1000;
    const Pass incremental = replay(frames, Refinery::Sequence::NextOfScreen);
    const double incrementalWall = double(wall.elapsed()) / 1000;
    const QList<QList<TextLine>> ceilingLines = perfectPartsReplay(frames, whole.lines);

    // Recall and stale words, summed over the frames.
    qint64 wholeWords = 0, found = 0, incrementalWords = 0, stale = 0;
    qint64 missedVariants = 0, staleVariants = 0; // read as a variant of a word that is there
    QSet<QString> seenBefore; // whole-screen words of earlier frames
    QList<double> idleCpu, idleWholeCpu;
    // What reading only what changed can reach at best against this reference: every
    // changed part read exactly as the whole-screen reading of the frame reads it, the
    // rest kept. Its shortfall is the whole-screen reading of unchanged pixels changing.
    Agreement ceiling;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QSet<QString> truth = wordsOf(whole.lines[i]);
        const QSet<QString> merged = wordsOf(incremental.lines[i]);
        const QSet<QString> ceilingWords = wordsOf(ceilingLines[i]);
        wholeWords += truth.size();
        for (const QString &word : truth)
            found += merged.contains(word);
        incrementalWords += merged.size();
        QStringList staleHere;
        for (const QString &word : merged) {
            if (seenBefore.contains(word) && !truth.contains(word)) {
                ++stale;
                staleHere << word;
                staleVariants += hasReadingVariant(word, truth);
            }
        }
        qsizetype ceilingStale = 0;
        for (const QString &word : ceilingWords)
            ceilingStale += seenBefore.contains(word) && !truth.contains(word);
        const qsizetype ceilingMissed = (truth - ceilingWords).size();
        ceiling.wholeWords += truth.size();
        ceiling.found += truth.size() - ceilingMissed;
        ceiling.words += ceilingWords.size();
        ceiling.stale += ceilingStale;
        seenBefore.unite(truth);
        QStringList missed;
        for (const QString &word : truth) {
            if (!merged.contains(word)) {
                missed << word;
                missedVariants += hasReadingVariant(word, merged);
            }
        }
        if (QFileInfo(frames[i]).fileName() == shown) {
            for (const auto &[name, lines] :
                {std::pair {"whole", &whole.lines[i]}, {"incremental", &incremental.lines[i]}}) {
                std::printf("%s lines of %s:\n", name, qPrintable(shown));
                for (const TextLine &line : *lines)
                    std::printf("  %4d,%4d %4dx%-3d %s\n", line.box.x(), line.box.y(), line.box.width(),
                        line.box.height(), qPrintable(line.text));
            }
        }
        if (i > 0 && isIdleTick(whole.lines[i - 1], whole.lines[i])) {
            idleCpu << incremental.cpu[i];
            idleWholeCpu << whole.cpu[i];
        }
        if (detail) {
            std::printf("%s  whole %.3f s  incremental %.3f s  missed %lld%s%s  stale %lld%s%s  (ceiling: missed %lld, "
                        "stale %lld)\n",
                qPrintable(QFileInfo(frames[i]).fileName()), whole.cpu[i], incremental.cpu[i], qlonglong(missed.size()),
                missed.isEmpty() ? "" : ": ", qPrintable(missed.mid(0, 8).join(QLatin1Char(' '))),
                qlonglong(staleHere.size()), staleHere.isEmpty() ? "" : ": ",
                qPrintable(staleHere.mid(0, 8).join(QLatin1Char(' '))), qlonglong(ceilingMissed),
                qlonglong(ceilingStale));
        }
    }

    const double ratio = mean(incremental.cpu) / mean(whole.cpu);
    const double recall = wholeWords ? double(found) / double(wholeWords) : 1.0;
    const double staleShare = incrementalWords ? double(stale) / double(incrementalWords) : 0.0;
    const double idleRatio = idleCpu.isEmpty() ? 0 : mean(idleCpu) / mean(idleWholeCpu);
    std::printf("\nCPU per capture      mean     p50      p95     (wall for the pass)\n");
    std::printf("  whole-screen      %6.3f s %6.3f s %6.3f s  (%.0f s)\n", mean(whole.cpu), percentile(whole.cpu, 0.5),
        percentile(whole.cpu, 0.95), wholeWall);
    std::printf("  incremental       %6.3f s %6.3f s %6.3f s  (%.0f s)\n", mean(incremental.cpu),
        percentile(incremental.cpu, 0.5), percentile(incremental.cpu, 0.95), incrementalWall);
    std::printf("  ratio             %6.3fx              (target <= 0.2x)\n", ratio);
    std::printf("recall               %6.4f  (%lld of %lld whole-screen words; target >= 0.98)\n", recall,
        qlonglong(found), qlonglong(wholeWords));
    std::printf("stale words          %6.2f%%  (%lld of %lld incremental words; target <= 0.5%%)\n", 100 * staleShare,
        qlonglong(stale), qlonglong(incrementalWords));
    // The whole-screen reading of unchanged text varies from frame to frame (a blinking
    // cursor or a change elsewhere on the screen alters how the engine lays the page
    // out); the incremental result keeps the earlier reading. Shown apart, so that what
    // is left is text missed or kept after it left.
    std::printf("  of these, read as a one- or two-letter variant of a word present: %lld missed, %lld stale\n",
        qlonglong(missedVariants), qlonglong(staleVariants));
    std::printf("  without them: recall %.4f, stale words %.2f%%\n",
        wholeWords ? double(found + missedVariants) / double(wholeWords) : 1.0,
        incrementalWords ? 100 * double(stale - staleVariants) / double(incrementalWords) : 0.0);
    std::printf("ceiling              recall %.4f, stale words %.2f%% (changed parts taken from the whole-screen "
                "reading itself)\n",
        ceiling.recall(), 100 * ceiling.staleShare());
    std::printf(
        "idle tick            %6.4f s against %.3f s whole-screen: %.2f%% over %lld idle ticks (target <= 2%%)\n",
        mean(idleCpu), mean(idleWholeCpu), 100 * idleRatio, qlonglong(idleCpu.size()));
    std::printf("resident memory      %lld MiB after the whole-screen pass, %lld MiB after the incremental pass, peak "
                "%lld MiB\n",
        whole.rssKiB / 1024, incremental.rssKiB / 1024, statusKiB("VmHWM:") / 1024);
    return 0;
}
