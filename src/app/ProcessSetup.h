#pragma once

#include "core/Expected.h"

#include <QString>

namespace glintmere {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when it is loaded, before
// main() runs. When the variable is missing, re-executes the program once with it set
// to 1 (one OCR thread per capture tick). Returns only when no re-exec happened.
void ensureSingleThreadedOcr(char **argv);

// Keeps the heap from holding on to what recognition frees: each capture allocates
// and frees a few large images, which glibc would otherwise keep in its arenas (one
// per thread, and its threshold for handing large blocks straight back grows with
// every one freed). Large blocks go back to the system when freed, and two arenas
// serve every thread. Call before any thread starts.
void keepHeapSmall();

// Names the application "Glintmere" with no organisation, so that the data directory
// is <XDG_DATA_HOME>/Glintmere.
void setApplicationIdentity();

// The folder of capture files, and why captures cannot be written into it (empty when
// they can).
struct CaptureDirectory
{
    QString path;
    QString problem;

    bool writable() const { return problem.isEmpty(); }
};

// Creates <AppDataLocation>/captures when missing, keeps it private (group and others
// lose their rights; the owner's are left as they are, so a folder made read-only stays
// read-only) and makes it the working directory, where capture files are written. A
// folder that cannot be made, entered or written is reported in `problem`: reading the
// record needs none of that.
CaptureDirectory enterPrivateCaptureDirectory();

} // namespace glintmere
