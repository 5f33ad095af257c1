#pragma once

#include "FakeOpener.h"
#include "FakeTessdata.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <utility>

class FakeCaptureStore;
class QQmlEngine;
class QQmlError;

// What the QML tests need from C++: an application object over a test store,
// event posting with typed objects, the events the views post, the console lines,
// the URLs handed to the desktop, JPEG files to show, the objects behind the store's
// own windows, and the binding loops the engine reports.
class ViewTestProbe : public QObject
{
    Q_OBJECT

public:
    explicit ViewTestProbe(QQmlEngine *engine);
    ~ViewTestProbe() override;

    Q_INVOKABLE QObject *newApp(FakeCaptureStore *store);
    // The same with what the settings window shows: its settings, and storage settings
    // over a store file in the test's home, both kept as long as the application.
    Q_INVOKABLE QObject *newAppWithSettings(FakeCaptureStore *store);
    Q_INVOKABLE void releaseApps();
    Q_INVOKABLE void postNothing(const QString &name);
    Q_INVOKABLE void postFloat(const QString &name, double value);
    Q_INVOKABLE void postUrl(const QString &name, const QUrl &url);
    Q_INVOKABLE void postText(const QString &name, const QString &text);
    // The object of the last "Export Requested" seen; invalid when none.
    Q_INVOKABLE QVariant lastExportRequest() const { return m_lastExportRequest; }
    Q_INVOKABLE void startConsole();
    Q_INVOKABLE QStringList consoleLines() const;
    Q_INVOKABLE void stopConsole() { m_console.reset(); }
    // What the views handed to the desktop's opener, oldest first.
    Q_INVOKABLE QList<QUrl> openedUrls() const;
    // The status the opener ends with from now on (3: no program opens the file).
    Q_INVOKABLE void setOpenerExit(int code) { m_opener.setExitCode(code); }
    // A JPEG of `width` x `height` in the test's home; returns its file URL.
    Q_INVOKABLE QUrl makeJpeg(const QString &name, int width, int height);
    Q_INVOKABLE QUrl missingFile() const;
    // Calls a window's QML function by name with one argument, as the program does for
    // the tray's requests; false when there is no such function.
    Q_INVOKABLE bool callByName(QObject *object, const QString &function, const QVariant &argument);
    // What the window of a store that cannot be opened, and the window of a store still
    // opening, show; kept as long as the probe.
    Q_INVOKABLE QObject *newStoreProblem(const QString &reason, const QString &storePath);
    Q_INVOKABLE QObject *newStoreOpening();
    // The engine's "Binding loop detected" warnings since the last call, which forgets them.
    Q_INVOKABLE QStringList takeBindingLoops() { return std::exchange(m_bindingLoops, {}); }

private:
    TestEnvironment m_environment;
    // The languages the settings window offers, whatever this machine has installed.
    FakeTessdata m_tessdata {{QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("osd")}};
    FakeOpener m_opener {m_environment.home()};
    std::unique_ptr<StdoutCapture> m_console;
    QVariant m_lastExportRequest;
    QList<QObject *> m_apps;
    QStringList m_bindingLoops;

    void noteWarnings(const QList<QQmlError> &warnings);
};
