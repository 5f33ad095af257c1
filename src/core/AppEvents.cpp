#include "core/AppEvents.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QUrl>

namespace glintmere {

namespace {

QString describeObject(const QVariant &object)
{
    if (!object.isValid())
        return QStringLiteral("nil");
    switch (object.metaType().id()) {
    case QMetaType::QDateTime:
        return object.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QUrl:
        return object.toUrl().toString();
    case QMetaType::Float:
        return QString::number(object.toFloat());
    case QMetaType::QString:
        return QLatin1Char('"') + object.toString() + QLatin1Char('"');
    default:
        return object.toString().isEmpty() ? QString::fromLatin1(object.typeName()) : object.toString();
    }
}

} // namespace

QString AppEvent::description() const
{
    return QStringLiteral("Notification(name: \"%1\", object: %2, userInfo: nil)").arg(name, describeObject(object));
}

AppEvents &AppEvents::defaultCenter()
{
    // Stands in for the platform's default notification centre: one per process,
    // living on the main thread.
    static AppEvents *center = [] {
        auto *events = new AppEvents;
        if (auto *app = QCoreApplication::instance())
            events->moveToThread(app->thread());
        return events;
    }();
    return *center;
}

AppEvents::AppEvents(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<AppEvent>();
}

void AppEvents::post(const QString &name, const QVariant &object)
{
    Q_ASSERT(QThread::currentThread() == thread());
    emit posted(AppEvent {name, object});
}

void AppEvents::postOnMainThread(const QString &name, const QVariant &object)
{
    // Queued invocations to one receiver run in submission order.
    QMetaObject::invokeMethod(
        this, [this, name, object] { post(name, object); }, Qt::QueuedConnection);
}

QMetaObject::Connection AppEvents::observe(const QString &name, QObject *context, Handler handler)
{
    return connect(this, &AppEvents::posted, context, [name, handler = std::move(handler)](const AppEvent &event) {
        if (event.name == name)
            handler(event);
    });
}

} // namespace glintmere
