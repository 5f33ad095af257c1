#pragma once

#include "core/Expected.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace glintmere {

// What a rebuild did.
struct RebuildReport
{
    QString keptAs; // where the old store now is (empty when there was none)
    qsizetype salvaged = 0; // captures carried over from the old store
    qsizetype salvagedTags = 0; // their recognised lines
    qsizetype fromFiles = 0; // capture files added without text, waiting for recognition
    qsizetype fromArchive = 0; // frames of archive segments added the same way
    qsizetype stored = 0; // captures in the new store
    QStringList damage; // damaged stretches the salvage stepped over
};

// One progress line ("Reading the old store", "Writing captures: 500 of 2000"...).
using RebuildProgress = std::function<void(const QString &line)>;

// Builds a new store at `storePath` from what the old one still yields, from every
// capture file in `capturesDir` ("<second>_<monitor>.jpg", its name its time and its
// monitor) and from every frame of the archive's segments beside the store (see
// listArchivedFrames()), of the monitor its segment's name says. What the old store
// had begun to delete is not brought back, and stays listed to be finished (frames of
// deleted captures encoded away, files removed). The new store is written beside the
// old one and put in its place only once complete; the old one (with its log) is then
// moved aside to "Glintmere.before-rebuild-<time>.sqlite" and never deleted. Nothing
// else may use the store meanwhile (the caller holds the window lock). Fails, changing
// nothing, when the new store cannot be written.
Expected<RebuildReport> rebuildStore(
    const QString &storePath, const QString &capturesDir, const RebuildProgress &progress);

} // namespace glintmere
