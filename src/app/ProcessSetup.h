#pragma once

#include "core/Expected.h"

#include <QString>

namespace glintmere {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when it is loaded, before
// main() runs. When the variable is missing, re-executes the program once with it set
// to 1 (one OCR thread per capture tick). Returns only when no re-exec happened.
void ensureSingleThreadedOcr(char **argv);

// Names the application "Glintmere" with no organisation, so that the data directory
// is <XDG_DATA_HOME>/Glintmere.
void setApplicationIdentity();

// Creates <AppDataLocation>/captures (mode 0700) and makes it the working directory,
// where capture files are written. Returns the directory or the reason it failed.
Expected<QString> enterPrivateCaptureDirectory();

} // namespace glintmere
