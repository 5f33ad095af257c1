#pragma once

#include "views/ViewMode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

class Brisel;
struct AppEvent;

// The state of one search view: browsing mode, search text, the window title and
// subtitle it asks for, and the capture toggle. The list and gallery models bind to
// its search text.
class SearchController : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("capture/Brisel.h")
    QML_ELEMENT
    Q_PROPERTY(glintmere::ViewMode::Value mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE applySearchText NOTIFY searchTextChanged)
    // The app picked beside the search field; empty for every app.
    Q_PROPERTY(QString appFilter READ appFilter WRITE setAppFilter NOTIFY appFilterChanged)
    // The monitor picked beside it; 0 for every monitor.
    Q_PROPERTY(int monitorFilter READ monitorFilter WRITE setMonitorFilter NOTIFY monitorFilterChanged)
    // What the list, the gallery and the viewer search: the typed text, with the
    // picked app as an app: word unless the text names an app itself, and the picked
    // monitor as a monitor: word unless the text names one.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    // What the viewer shows over the list or gallery, named in the window's title
    // instead of the mode; empty while it is closed.
    Q_PROPERTY(QString viewedCapture READ viewedCapture WRITE setViewedCapture NOTIFY windowTitleChanged)
    // The whole window title: the mode (or the capture viewed), the subtitle, and the
    // program, "Live View — Glintmere".
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(glintmere::Brisel *engine READ engine WRITE setEngine NOTIFY engineChanged)

public:
    explicit SearchController(QObject *parent = nullptr);

    ViewMode::Value mode() const { return m_mode; }
    void setMode(ViewMode::Value mode);
    QString searchText() const { return m_searchText; }
    // Every change of the field's text: prints "New search value: " and the text,
    // which is searched for exactly as typed (not trimmed).
    void applySearchText(const QString &text);
    QString appFilter() const { return m_appFilter; }
    void setAppFilter(const QString &app);
    int monitorFilter() const { return m_monitorFilter; }
    void setMonitorFilter(int monitor);
    QString query() const;
    QString title() const;
    QString subtitle() const { return m_subtitle; }
    QString viewedCapture() const { return m_viewedCapture; }
    void setViewedCapture(const QString &capture);
    QString windowTitle() const;
    Brisel *engine() const { return m_engine; }
    void setEngine(Brisel *engine);

    // How long "Movie exported to" stays in the subtitle unless the user moves on
    // first (a new search, another export).
    static constexpr int subtitleLifetimeMs = 5 * 60 * 1000;
    // Tests shorten it.
    void setSubtitleLifetime(int ms) { m_subtitleExpiry.setInterval(ms); }

    // Switches the engine off when it is on, on when it is off.
    Q_INVOKABLE void toggleEngine();

signals:
    void modeChanged();
    void searchTextChanged();
    void appFilterChanged();
    void monitorFilterChanged();
    void queryChanged();
    void subtitleChanged();
    void windowTitleChanged();
    void engineChanged();

private:
    void showExportResult(const AppEvent &event);
    void clearSubtitle();

    ViewMode::Value m_mode = ViewMode::Seconds;
    QString m_searchText;
    QString m_appFilter;
    int m_monitorFilter = 0;
    QString m_subtitle;
    QString m_viewedCapture;
    QTimer m_subtitleExpiry;
    QPointer<Brisel> m_engine;
};

} // namespace glintmere
