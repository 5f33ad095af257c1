#include "ViewTestProbe.h"

#include "FakeCaptureStore.h"
#include "app/GlintmereApp.h"
#include "app/StoreOpening.h"
#include "app/StoreProblem.h"
#include "core/AppEvents.h"
#include "views/SettingsModel.h"
#include "views/StorageSettings.h"

#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQmlError>

using glintmere::AppEvents;

ViewTestProbe::ViewTestProbe(QQmlEngine *engine)
{
    connect(engine, &QQmlEngine::warnings, this, &ViewTestProbe::noteWarnings);
    qunsetenv("GLINTMERE_ANALYTICS_TOKEN");
    AppEvents::defaultCenter().observe(AppEvents::exportRequested, this,
        [this](const glintmere::AppEvent &event) { m_lastExportRequest = event.object; });
}

ViewTestProbe::~ViewTestProbe() = default;

QList<QUrl> ViewTestProbe::openedUrls() const
{
    QList<QUrl> urls;
    for (const QString &handed : m_opener.handed())
        urls << (handed.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(handed) : QUrl(handed));
    return urls;
}

QObject *ViewTestProbe::newApp(FakeCaptureStore *store)
{
    m_apps << new glintmere::GlintmereApp(store, this);
    return m_apps.last();
}

QObject *ViewTestProbe::newAppWithSettings(FakeCaptureStore *store)
{
    auto *app = new glintmere::GlintmereApp(store, this);
    const QString storePath = m_environment.home() + QStringLiteral("/Glintmere.sqlite");
    auto *storage = new glintmere::StorageSettings(
        storePath, [](const glintmere::RetentionPolicy &) {}, app);
    app->setSettings(new glintmere::SettingsModel(app));
    app->setStorage(storage);
    m_apps << app;
    return app;
}

bool ViewTestProbe::callByName(QObject *object, const QString &function, const QVariant &argument)
{
    return QMetaObject::invokeMethod(object, function.toUtf8().constData(), Q_ARG(QVariant, argument));
}

QObject *ViewTestProbe::newStoreProblem(const QString &reason, const QString &storePath)
{
    return new glintmere::StoreProblem(glintmere::StoreProblem::Kind::CannotOpen, reason, storePath,
        m_environment.home() + QStringLiteral("/captures"), this);
}

QObject *ViewTestProbe::newStoreOpening()
{
    auto *opening = new glintmere::StoreOpening;
    opening->setParent(this);
    return opening;
}

void ViewTestProbe::noteWarnings(const QList<QQmlError> &warnings)
{
    for (const QQmlError &warning : warnings)
        if (warning.description().contains(QLatin1String("Binding loop detected")))
            m_bindingLoops << warning.toString();
}

void ViewTestProbe::releaseApps()
{
    qDeleteAll(std::exchange(m_apps, {}));
}

void ViewTestProbe::postNothing(const QString &name)
{
    AppEvents::defaultCenter().post(name);
}

void ViewTestProbe::postFloat(const QString &name, double value)
{
    AppEvents::defaultCenter().post(name, QVariant::fromValue(float(value)));
}

void ViewTestProbe::postUrl(const QString &name, const QUrl &url)
{
    AppEvents::defaultCenter().post(name, url);
}

void ViewTestProbe::postText(const QString &name, const QString &text)
{
    AppEvents::defaultCenter().post(name, text);
}

void ViewTestProbe::startConsole()
{
    m_console.reset();
    m_console = std::make_unique<StdoutCapture>();
}

QStringList ViewTestProbe::consoleLines() const
{
    return m_console ? m_console->lines() : QStringList();
}

QUrl ViewTestProbe::makeJpeg(const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 2, Qt::white);
    painter.end();
    const QString path = m_environment.home() + QLatin1Char('/') + name;
    image.save(path, "JPEG");
    return QUrl::fromLocalFile(path);
}

QUrl ViewTestProbe::missingFile() const
{
    return QUrl::fromLocalFile(m_environment.home() + QStringLiteral("/deleted.jpg"));
}
