#pragma once

#include "recognition/ReadLine.h"
#include "recognition/ScreenMemory.h"

#include <QList>

namespace glintmere {

// The lines read in the changed regions of a plan, merged with the lines it keeps.
class LineMerge
{
public:
    explicit LineMerge(const RecognitionPlan &plan);

    // Lines read in `region`: a line's words read again in a spliced line's changed
    // part go to that line. Other lines seen only in the margin belong to kept lines,
    // or are cut.
    void add(const QList<ReadLine> &read, const ChangedRegion &region);
    // The kept lines, the spliced ones and those read, in reading order.
    QList<ReadLine> lines() const;

private:
    // Hands the words of `line` to the spliced lines whose changed parts hold their
    // middles; returns what is left of the line (nothing, or all of it).
    ReadLine withoutSplicedWords(const ReadLine &line);

    const RecognitionPlan &m_plan;
    QList<QList<ReadWord>> m_spliced; // words read again, per spliced line
    QList<ReadLine> m_read; // lines read in the regions
};

} // namespace glintmere
