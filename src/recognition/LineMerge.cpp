#include "recognition/LineMerge.h"

#include <algorithm>

namespace glintmere {

LineMerge::LineMerge(const RecognitionPlan &plan)
    : m_plan(plan)
    , m_spliced(plan.spliced.size())
{
}

void LineMerge::add(const QList<ReadLine> &read, const ChangedRegion &region)
{
    for (const ReadLine &whole : read) {
        const ReadLine line = withoutSplicedWords(whole);
        if (line.line.text.isEmpty())
            continue;
        const QPoint centre = line.line.box.center();
        // A kept line that a region reaches into is read cut: the kept one stands,
        // as do the words kept of a spliced line. So does a line read already
        // from an overlapping region.
        const auto covers = [&](const QRect &other) {
            return other.height() <= 2 * line.line.box.height() && other.contains(centre);
        };
        const bool known = std::any_of(m_plan.kept.cbegin(), m_plan.kept.cend(), [&](const ReadLine &kept) {
            return covers(kept.line.box);
        }) || std::any_of(m_plan.spliced.cbegin(), m_plan.spliced.cend(), [&](const SplicedLine &spliced) {
            return covers(spliced.line);
        }) || std::any_of(m_read.cbegin(), m_read.cend(), [&](const ReadLine &other) {
            return covers(other.line.box);
        });
        if (region.changed.contains(centre) && !known)
            m_read << line;
    }
}

QList<ReadLine> LineMerge::lines() const
{
    QList<ReadLine> lines = m_plan.kept + m_read;
    for (qsizetype i = 0; i < m_spliced.size(); ++i) {
        QList<ReadWord> fresh = m_spliced[i];
        std::sort(fresh.begin(), fresh.end(),
            [](const ReadWord &a, const ReadWord &b) { return a.box.left() < b.box.left(); });
        const QList<ReadWord> words = m_plan.spliced[i].before + fresh + m_plan.spliced[i].after;
        if (!words.isEmpty())
            lines << lineOfWords(words);
    }
    sortInReadingOrder(lines);
    return lines;
}

ReadLine LineMerge::withoutSplicedWords(const ReadLine &line)
{
    if (m_plan.spliced.isEmpty())
        return line;
    const QList<ReadWord> words
        = line.words.isEmpty() ? QList<ReadWord> {ReadWord {line.line.text, line.line.box}} : line.words;
    QList<ReadWord> rest;
    for (const ReadWord &word : words) {
        const QPoint centre = word.box.center();
        const auto splice = std::find_if(m_plan.spliced.cbegin(), m_plan.spliced.cend(),
            [&](const SplicedLine &spliced) { return spliced.between.contains(centre); });
        if (splice == m_plan.spliced.cend()) {
            rest << word;
            continue;
        }
        // Overlapping regions read the same word twice.
        QList<ReadWord> &fresh = m_spliced[splice - m_plan.spliced.cbegin()];
        if (std::none_of(
                fresh.cbegin(), fresh.cend(), [&](const ReadWord &other) { return other.box.contains(centre); }))
            fresh << word;
    }
    if (rest.size() == words.size())
        return line;
    return rest.isEmpty() ? ReadLine {} : lineOfWords(rest);
}

} // namespace glintmere
