#include "export/TimelapseExport.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "core/SystemLog.h"
#include "export/BackgroundMovieReader.h"
#include "export/FrameCompositor.h"
#include "export/FramePool.h"
#include "export/FrameQueue.h"
#include "export/MovieLocations.h"
#include "export/MovieMuxer.h"
#include "export/VideoEncoder.h"
#include "store/CaptureDecoder.h"
#include "store/MediaTime.h"

#include <QDir>

#include <thread>

namespace glintmere {

namespace {

// Enough to keep the encoder busy while the next capture is decoded; a 1080p frame
// is 3 MB.
constexpr size_t queuedFrames = 4;

QString describeLocation(const QUrl &location)
{
    return location.isLocalFile() ? location.toLocalFile() : location.toString();
}

// The work of one export once its encoder and movie file are ready.
struct Pipeline
{
    std::shared_ptr<ExportRun> run;
    std::unique_ptr<BackgroundMovieReader> background;
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<MovieMuxer> muxer;
    FrameQueue frames {queuedFrames};
    // Set by the compositing thread before it closes the queue.
    std::optional<QString> compositingError;
};

void postProgress(const std::shared_ptr<ExportRun> &run)
{
    // The count is read when the post runs on the main thread, as the progress
    // sheet expects: later posts never carry a smaller value.
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(),
        [run] {
            const float progress = float(run->composedFrames.load()) / float(run->images().size());
            AppEvents::defaultCenter().post(AppEvents::progressMovieCreation, QVariant::fromValue(progress));
        },
        Qt::QueuedConnection);
}

PlaneTargets planesOf(AVFrame *frame)
{
    PlaneTargets targets;
    for (int plane = 0; plane < 3; ++plane) {
        targets.planes[plane] = frame->data[plane];
        targets.strides[plane] = frame->linesize[plane];
    }
    targets.width = frame->width;
    targets.height = frame->height;
    return targets;
}

// Draws capture k over background frame k, for every frame, and queues the results.
void composeFrames(Pipeline &pipeline)
{
    const QList<QUrl> &images = pipeline.run->images();
    const qsizetype imageCount = images.size();
    const AVRational timeBase = pipeline.background->timeBase();
    CaptureDecoder decoder;
    FramePool pictures(pipeline.encoder->context());
    ffmpeg::Frame background = ffmpeg::makeFrame();
    for (;;) {
        if (pipeline.run->isCancelled())
            break;
        const qint64 index = pipeline.run->composedFrames.load();
        if (index >= imageCount)
            break; // a background with more frames than images: the rest is not part of the movie
        ffmpeg::Frame frame = pictures.take();
        if (!frame || !background) {
            pipeline.compositingError = QStringLiteral("out of memory");
            break;
        }
        av_frame_unref(background.get());
        const auto more = pipeline.background->next(background.get());
        if (!more) {
            pipeline.compositingError = more.error();
            break;
        }
        if (!more.value()) {
            pipeline.compositingError
                = QStringLiteral("the background movie ended after %1 of %2 frames").arg(index).arg(imageCount);
            break;
        }

        console::line(QStringLiteral("Starting frame: %1").arg(index));
        const qint64 timestamp
            = background->best_effort_timestamp == AV_NOPTS_VALUE ? background->pts : background->best_effort_timestamp;
        console::line(QStringLiteral("request comp time: ")
            + MediaTime::make(timestamp * timeBase.num, timeBase.den).description());
        console::line(QStringLiteral("uris count: %1").arg(imageCount));

        // The usual capture, of the frame's size, is decoded straight into the frame
        // and hides all of the background; any other is drawn over a copy of it.
        const QUrl &image = images[index];
        auto capture = decoder.decodeInto(image, planesOf(frame.get()));
        if (capture && !capture->has_value()) {
            convertCaptureInPlace(frame.get());
        } else if (av_frame_copy(frame.get(), background.get()) < 0) {
            pipeline.compositingError = QStringLiteral("a background frame does not match the movie's size and format");
            break;
        } else if (capture) {
            drawCaptureOverFrame(frame.get(), capture->value());
        } else {
            console::line(QStringLiteral("Unable to read capture %1 for frame %2, showing the background: %3")
                              .arg(describeLocation(image))
                              .arg(index)
                              .arg(capture.error()));
        }

        pipeline.run->composedFrames.fetch_add(1);
        console::line(QStringLiteral("Finished frame: %1").arg(index));
        postProgress(pipeline.run);

        frame->pts = index;
        if (!pipeline.frames.push(std::move(frame)))
            break; // the encoder has stopped and says why
    }
    pipeline.frames.close();
}

// Encodes the queued frames into the movie file; the reason if it failed or was
// cancelled.
std::optional<QString> encodeFrames(Pipeline &pipeline)
{
    const auto write = [&](AVPacket *packet) { return pipeline.muxer->write(packet); };
    const QString cancelled = QStringLiteral("the export was cancelled");
    while (auto frame = pipeline.frames.pop()) {
        if (pipeline.run->isCancelled())
            return cancelled;
        if (auto error = pipeline.encoder->encode(frame->get(), write))
            return error;
    }
    // Cancelled: the encoder's delayed frames are not worth flushing.
    if (pipeline.run->isCancelled())
        return cancelled;
    if (pipeline.compositingError)
        return pipeline.compositingError;
    if (auto error = pipeline.encoder->encode(nullptr, write))
        return error;
    return pipeline.muxer->finish();
}

// Main thread: the end of one export.
void completeExport(const std::shared_ptr<ExportRun> &run, const std::optional<QString> &error, const QUrl &movie)
{
    // Whoever cancelled the run has ended it and said so.
    if (run->isCancelled())
        return;
    if (error) {
        const QString failure = QStringLiteral("The movie export failed: ") + *error;
        console::line(failure);
        SystemLog::defaultLog().error("failed %s", *error);
        run->finish(ExportOutcome {std::nullopt, failure});
        return;
    }
    SystemLog::defaultLog().info("Fancy movie exported: %s", movie.toString());
    AppEvents::defaultCenter().post(AppEvents::urlForMovieCreated, movie);
    run->finish(ExportOutcome {movie, {}});
}

void runPipeline(std::shared_ptr<Pipeline> pipeline)
{
    // Compositing and encoding overlap: the encoder takes frame k while capture
    // k + 1 is decoded and drawn.
    std::thread compositor([pipeline] { composeFrames(*pipeline); });
    const auto error = encodeFrames(*pipeline);
    if (error)
        pipeline->frames.stop();
    compositor.join();
    const QUrl movie = QUrl::fromLocalFile(pipeline->muxer->finalPath());
    std::shared_ptr<ExportRun> run = pipeline->run;
    // The file is closed (or its partial copy deleted) before anyone hears of the end.
    pipeline.reset();
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(), [run, error, movie] { completeExport(run, error, movie); }, Qt::QueuedConnection);
}

// Any thread: an export that stops before its pipeline runs says why, and its caller
// hears it.
void stopBeforeStart(const std::shared_ptr<ExportRun> &run, const QString &failure)
{
    console::line(failure);
    ExportRun::finishOnMainThread(run, ExportOutcome {std::nullopt, failure});
}

// Removes the old final movie and encodes the new one, returning once the export has
// ended.
void exportComposedMovie(std::shared_ptr<ExportRun> run, std::unique_ptr<BackgroundMovieReader> background)
{
    const auto documents = documentsDirectory();
    if (!documents) {
        stopBeforeStart(
            run, QStringLiteral("Unable to start the movie export: there is no documents folder to write it in"));
        return;
    }
    const QString moviePath = QDir(*documents).filePath(QLatin1String(finalMovieName));
    removeOldMovie(moviePath);

    auto encoder = VideoEncoder::open(finalVideoSettings(background->width(), background->height()));
    if (!encoder) {
        stopBeforeStart(run, QStringLiteral("Unable to start the movie export: ") + encoder.error());
        return;
    }
    auto muxer = MovieMuxer::create(moviePath, *encoder.value(), MovieMuxer::IndexPlacement::atFront);
    if (!muxer) {
        stopBeforeStart(run, QStringLiteral("Unable to start the movie export: ") + muxer.error());
        return;
    }
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->run = std::move(run);
    pipeline->background = std::move(background);
    pipeline->encoder = std::move(encoder.value());
    pipeline->muxer = std::move(muxer.value());
    runPipeline(std::move(pipeline));
}

} // namespace

void composeMovie(std::shared_ptr<ExportRun> run, const QUrl &backgroundMovie)
{
    console::line(QStringLiteral("Url is: ") + backgroundMovie.toString());
    auto background = BackgroundMovieReader::open(backgroundMovie.toLocalFile());
    console::line(QStringLiteral("Creating composition"));
    if (!background) {
        stopBeforeStart(run, QStringLiteral("Unable to read the background movie: ") + background.error());
        return;
    }
    run->composedFrames.store(0);
    console::line(QStringLiteral("Exporting movie"));
    exportComposedMovie(std::move(run), std::move(background.value()));
}

} // namespace glintmere
