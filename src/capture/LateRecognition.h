#pragma once

#include <QSemaphore>

#include <atomic>

namespace glintmere {

// Reads the text of captures that were saved waiting for it (recognition was behind,
// or the store was rebuilt from capture files), newest first, one at a time, each
// only while one of `recognitionSlots` is free, so that new captures keep the
// priority. Each is read whole: it is out of the screen's sequence. Stops when no
// slot is free, when none is waiting, or when `stop` is set; returns how many it read.
int recognizeWaitingCaptures(QSemaphore &recognitionSlots, const std::atomic<bool> &stop);

} // namespace glintmere
