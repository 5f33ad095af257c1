#include "store/Persistence.h"

#include "core/Console.h"
#include "store/PendingCaptures.h"
#include "store/PersistenceFatal.h"
#include "store/SaveTranscript.h"
#include "store/StoreLog.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QThread>

namespace glintmere {

namespace {

// Whole seconds of a capture time (floored), or none for a time that is not valid.
std::optional<qint64> captureSecond(const MediaTime &time)
{
    if (!time.isValid())
        return std::nullopt;
    qint64 second = time.value / time.timescale;
    if (time.value % time.timescale != 0 && time.value < 0)
        --second;
    return second;
}

} // namespace

PersistenceController &PersistenceController::shared()
{
    // A function-local static is created once even when first reached from several threads.
    static PersistenceController *const instance = [] {
        const Expected<QString> path = defaultStorePath();
        if (!path) {
            qCWarning(lcStore) << "no store location:" << path.error();
            persistenceFatalError(persistenceMissingDescriptionLine, QStringLiteral("Failed to retrieve a persistent store description."));
        }
        auto *controller = new PersistenceController(path.value());
        // Store work runs on the main thread whoever touched the store first.
        if (auto *app = QCoreApplication::instance())
            controller->moveToThread(app->thread());
        return controller;
    }();
    return *instance;
}

PersistenceController::PersistenceController(const QString &path, QObject *parent)
    : QObject(parent)
{
    auto database = Database::open(path);
    if (!database) {
        persistenceFatalError(persistenceLoadErrorLine,
                              QStringLiteral("Unresolved error %1, {path = \"%2\"}").arg(database.error(), path));
    }
    m_database = std::move(database.value());
    m_pending = std::make_unique<PendingCaptures>(*m_database);
}

PersistenceController::~PersistenceController() = default;

void PersistenceController::saveScreenshot(const QUrl &url, const MediaTime &time, const QStringList &tags)
{
    const QDateTime date = time.toDateTime();
    printSaveStarted(time, date);

    if (QThread::currentThread() == thread()) {
        storeCapture(url, date, time, tags);
        return;
    }
    QMetaObject::invokeMethod(
        this, [&] { storeCapture(url, date, time, tags); }, Qt::BlockingQueuedConnection);
}

void PersistenceController::storeCapture(const QUrl &url, const QDateTime &date, const MediaTime &time, const QStringList &tags)
{
    const std::optional<qint64> second = captureSecond(time);
    printSliceToSave(url, second ? QDateTime::fromSecsSinceEpoch(*second, Qt::UTC) : date, tags);

    // A capture the store can never hold is reported and not kept: left pending, it
    // would make every later save fail too.
    if (!second || !Database::isStorableSecond(*second)) {
        console::line(QStringLiteral("Unexpected error: the capture time %1 cannot be stored").arg(time.description()));
        return;
    }

    const auto written = m_pending->write(CaptureRecord {url, *second, tags});
    if (!written) {
        console::line(QStringLiteral("Unexpected error: ") + written.error());
        return;
    }
    for (const QString &refusal : written->refusals)
        console::line(QStringLiteral("Unexpected error: ") + refusal);
    if (written->newestSaved)
        console::line(QStringLiteral("Finished saving screenshot"));
    for (const SliceRow &row : std::as_const(written->saved))
        emit sliceSaved(row);
}

QList<SlicePtr> PersistenceController::fetchSlices(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QDate day = date.toLocalTime().date();
    const QDateTime start = day.startOfDay();
    // The last whole second of the day: a day across a DST change is 23 or 25 hours.
    const QDateTime end = day.addDays(1).startOfDay().addSecs(-1);
    const auto slices = m_database->slicesInSeconds(start.toSecsSinceEpoch(), end.toSecsSinceEpoch());
    if (!slices) {
        console::line(QStringLiteral("Error occured while working on slice"));
        qCWarning(lcStore) << "fetching the captures of" << day << ":" << slices.error();
        return {};
    }
    return slices.value();
}

} // namespace glintmere
