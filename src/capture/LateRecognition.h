#pragma once

#include "capture/CaptureRoad.h"

#include <QString>

#include <atomic>

namespace glintmere {

class RecentExcludedTitles;
class RecognitionTurns;

// Reads the text of captures that were saved waiting for it in the road's store
// (recognition was behind, or the store was rebuilt from capture files), with the
// road's recognizer, newest first, one at a time, as the
// late reader of `turns` (new captures have the live reader to themselves). Each is
// read whole: it is out of the screen's sequence. Reads nothing while another late
// reader runs; stops when none is waiting, or when `stop` is set; returns how many it read.
// When the recogniser itself fails (its languages' data missing?), it stops there, the
// captures keep waiting, and `recognitionError` (when given) says why; it is left
// empty otherwise.
//
// The windows of a capture's moment are gone by then: its lines are filtered with the
// title words in force now and every excluded window's title in `excludedTitles` (those
// this process saw lately), and the picture is painted out where they show, as a
// capture's is (see recordCapture). An archived frame keeps its picture.
int recognizeWaitingCaptures(const CaptureRoad &road, RecognitionTurns &turns, const std::atomic<bool> &stop,
    const RecentExcludedTitles *excludedTitles = nullptr, QString *recognitionError = nullptr);

} // namespace glintmere
