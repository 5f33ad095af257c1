#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace glintmere {

// One named in-process event with an optional object (an invalid QVariant is "none").
struct AppEvent
{
    QString name;
    QVariant object;

    // "Notification(name: "progress-movie-creation", object: 0.25, userInfo: nil)"
    QString description() const;
};

// The process's event centre: named events posted on the main thread and delivered
// synchronously to every observer of that name, in the order they subscribed.
class AppEvents : public QObject
{
    Q_OBJECT

public:
    static inline const QString exportRequested = QStringLiteral("Export Requested");
    static inline const QString startingMovieCreation = QStringLiteral("starting-movie-creation");
    static inline const QString progressMovieCreation = QStringLiteral("progress-movie-creation");
    static inline const QString urlForMovieCreated = QStringLiteral("url-for-movie-created");
    // The export ended without a movie; the object is why, as text.
    static inline const QString failedMovieCreation = QStringLiteral("failed-movie-creation");

    using Handler = std::function<void(const AppEvent &)>;

    // The default centre of the process, the one every part of the program posts to.
    static AppEvents &defaultCenter();

    explicit AppEvents(QObject *parent = nullptr);

    // Delivers the event now, on the calling thread (which must be the main thread).
    void post(const QString &name, const QVariant &object = {});

    // From any thread: has the event posted on the main thread, after every event
    // submitted before it.
    void postOnMainThread(const QString &name, const QVariant &object = {});

    // Runs `handler` for each posting of `name` while `context` lives; returns the
    // connection so that an observer can be removed early.
    QMetaObject::Connection observe(const QString &name, QObject *context, Handler handler);

signals:
    void posted(const glintmere::AppEvent &event);
};

} // namespace glintmere

Q_DECLARE_METATYPE(glintmere::AppEvent)
