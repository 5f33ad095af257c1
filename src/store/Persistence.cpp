#include "store/Persistence.h"

#include "app/Console.h"
#include "store/PersistenceFatal.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace glintmere {

namespace {

// The store file, with its folder made private to this user; empty when there is
// no data folder to put it in.
QString defaultStorePath()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir))
        return {};
    QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dataDir + QStringLiteral("/Glintmere.sqlite");
}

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
        const QString path = defaultStorePath();
        if (path.isEmpty())
            persistenceFatalError(persistenceMissingDescriptionLine, QStringLiteral("Failed to retrieve a persistent store description."));
        auto *controller = new PersistenceController(path);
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
}

PersistenceController::~PersistenceController() = default;

void PersistenceController::saveScreenshot(const QUrl &url, const MediaTime &time, const QStringList &tags)
{
    console::line(QStringLiteral("Saving screenshot"));
    console::line(QStringLiteral("Timestamp: ") + time.description());
    const QDateTime date = time.toDateTime();
    console::line(QStringLiteral("Converted date: ") + date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));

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

    auto slice = Slice::create();
    slice->timestamp = second ? QDateTime::fromSecsSinceEpoch(*second, Qt::UTC) : date;
    slice->setEmptyTags();
    for (const QString &text : tags) {
        auto tag = std::make_shared<Tag>();
        tag->text = text;
        slice->addTag(std::move(tag));
    }
    auto screenshot = std::make_shared<Screenshot>();
    screenshot->uri = url;
    slice->setScreenshot(std::move(screenshot));
    console::line(QStringLiteral("Slice to save is: ") + slice->debugDescription());

    // A capture the store can never hold is reported and not kept: left pending, it
    // would make every later save fail too.
    if (!second || !Database::isStorableSecond(*second)) {
        console::line(QStringLiteral("Unexpected error: the capture time %1 cannot be stored").arg(time.description()));
        return;
    }

    m_pending.append({CaptureRecord{url, *second, tags}, slice});
    QList<CaptureRecord> records;
    records.reserve(m_pending.size());
    for (const PendingCapture &pending : std::as_const(m_pending))
        records << pending.record;

    const auto outcome = m_database->writeCaptures(records);
    if (!outcome) {
        // Everything stays pending, in order, for the next save.
        console::line(QStringLiteral("Unexpected error: ") + outcome.error());
        return;
    }

    const QList<PendingCapture> written = std::exchange(m_pending, {});
    QList<SliceRow> savedRows;
    int refusal = 0;
    bool currentWritten = false;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const auto &row = outcome->rows.value(i);
        if (!row) {
            console::line(QStringLiteral("Unexpected error: ") + outcome->refusals.value(refusal++));
            continue;
        }
        written[i].slice->objectId = row->id;
        savedRows << *row;
        currentWritten = currentWritten || written[i].slice == slice;
    }
    if (currentWritten)
        console::line(QStringLiteral("Finished saving screenshot"));
    for (const SliceRow &row : std::as_const(savedRows))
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
