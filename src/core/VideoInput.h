#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"

#include <QString>

namespace glintmere::ffmpeg {

// A video file opened for decoding: its container, its best video stream and a
// decoder set up for that stream.
struct VideoInput
{
    InputContext input;
    AVStream *stream = nullptr;
    CodecContext decoder;
};

struct VideoInputOptions
{
    // Reads the first packets for what the header leaves out (some containers need it;
    // an MP4 names codec, size and parameter sets in its header).
    bool probeStreams = true;
    int threadCount = 1;
    int threadType = 0; // FF_THREAD_*; 0 leaves the decoder's choice
};

// Opens `path` as a local file only: a container may name other files or network
// sources, and this one may only be itself. Errors name the file as `name` ("the
// segment /x.mp4", or the path alone).
Expected<VideoInput> openVideoInput(const QString &path, const QString &name, const VideoInputOptions &options);

} // namespace glintmere::ffmpeg
