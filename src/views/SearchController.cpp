#include "views/SearchController.h"

#include "store/SearchQuery.h"

#include "capture/Brisel.h"
#include "core/AppEvents.h"
#include "core/Console.h"
#include "core/Settings.h"

#include <QUrl>

namespace glintmere {

namespace {

// The list's style (full rows or the grid) the user last chose; a window opens on it.
// The days stay a place one goes to, not one the window opens on.
const QString listModeKey = QStringLiteral("View/ListMode");

ViewMode::Value savedListMode()
{
    const auto mode = ViewMode::fromRawValue(appSettings()->value(listModeKey).toString());
    return mode && ViewMode::listsCaptures(*mode) ? *mode : ViewMode::Seconds;
}

} // namespace

SearchController::SearchController(QObject *parent)
    : QObject(parent)
    , m_mode(savedListMode())
{
    connect(this, &SearchController::modeChanged, this, &SearchController::windowTitleChanged);
    connect(this, &SearchController::subtitleChanged, this, &SearchController::windowTitleChanged);
    m_subtitleExpiry.setSingleShot(true);
    m_subtitleExpiry.setInterval(subtitleLifetimeMs);
    connect(&m_subtitleExpiry, &QTimer::timeout, this, &SearchController::clearSubtitle);
    AppEvents::defaultCenter().observe(
        AppEvents::urlForMovieCreated, this, [this](const AppEvent &event) { showExportResult(event); });
    AppEvents::defaultCenter().observe(
        AppEvents::startingMovieCreation, this, [this](const AppEvent &) { clearSubtitle(); });
}

void SearchController::setMode(ViewMode::Value mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    if (ViewMode::listsCaptures(mode))
        appSettings()->setValue(listModeKey, ViewMode::rawValue(mode));
    emit modeChanged();
}

void SearchController::applySearchText(const QString &text)
{
    console::line(QStringLiteral("New search value: ") + console::privateText(text));
    if (m_searchText == text)
        return;
    m_searchText = text;
    clearSubtitle();
    emit searchTextChanged();
    emit queryChanged();
}

void SearchController::setAppFilter(const QString &app)
{
    if (m_appFilter == app)
        return;
    m_appFilter = app;
    emit appFilterChanged();
    emit queryChanged();
}

void SearchController::setMonitorFilter(int monitor)
{
    monitor = qMax(0, monitor);
    if (m_monitorFilter == monitor)
        return;
    m_monitorFilter = monitor;
    emit monitorFilterChanged();
    emit queryChanged();
}

QString SearchController::query() const
{
    const SearchQuery typed = SearchQuery::fromTypedText(m_searchText);
    QString query = m_searchText;
    // The words go last: reading them takes them away with the space before each.
    const auto append
        = [&query](const QString &word) { query = query.isEmpty() ? word : query + QLatin1Char(' ') + word; };
    if (!m_appFilter.isEmpty() && typed.app.isEmpty())
        append(QStringLiteral("app:\"%1\"").arg(m_appFilter));
    if (m_monitorFilter > 0 && typed.monitor == 0)
        append(QStringLiteral("monitor:%1").arg(m_monitorFilter));
    return query;
}

QString SearchController::title() const
{
    return m_mode == ViewMode::Days ? QStringLiteral("Daily View") : QStringLiteral("Live View");
}

void SearchController::setViewedCapture(const QString &capture)
{
    if (m_viewedCapture == capture)
        return;
    m_viewedCapture = capture;
    emit windowTitleChanged();
}

QString SearchController::windowTitle() const
{
    QStringList parts {m_viewedCapture.isEmpty() ? title() : m_viewedCapture};
    if (!m_subtitle.isEmpty())
        parts << m_subtitle;
    parts << QStringLiteral("Glintmere");
    return parts.join(QStringLiteral(" \u2014 "));
}

void SearchController::setEngine(Brisel *engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    emit engineChanged();
}

void SearchController::toggleEngine()
{
    if (m_engine)
        m_engine->toggleCapture();
}

void SearchController::showExportResult(const AppEvent &event)
{
    if (event.object.metaType().id() != QMetaType::QUrl || !event.object.toUrl().isValid()) {
        console::line(QStringLiteral("Unable to convert notification object to url: notif -> ") + event.description());
        return;
    }
    m_subtitle = QStringLiteral("Movie exported to: ") + event.object.toUrl().toString(QUrl::FullyEncoded);
    m_subtitleExpiry.start();
    emit subtitleChanged();
}

void SearchController::clearSubtitle()
{
    m_subtitleExpiry.stop();
    if (m_subtitle.isEmpty())
        return;
    m_subtitle.clear();
    emit subtitleChanged();
}

} // namespace glintmere
