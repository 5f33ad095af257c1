#pragma once

#include "app/AutostartEntry.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QWindow;

namespace glintmere {

class Brisel;

// The tray icon (a StatusNotifierItem where the desktop hosts one): shows whether
// capture is on or paused (and until when), whoever switches it, and offers to open the
// window, switch capture on or off, pause it for a while, open the settings, start at
// login, and quit. A program that records the screen must always
// show that it does.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(Brisel &engine, AutostartEntry autostart = AutostartEntry(), QObject *parent = nullptr);
    ~TrayIcon() override;

    void show() { m_icon.show(); }
    const QSystemTrayIcon &systemTrayIcon() const { return m_icon; }

    QAction *openAction() { return &m_open; }
    QAction *captureAction() { return &m_capture; }
    QAction *startAtLoginAction() { return &m_startAtLogin; }
    // "Pause for 5 minutes", "Pause for 1 hour", "Pause until tomorrow".
    QList<QAction *> pauseActions() { return {&m_pauseShort, &m_pauseHour, &m_pauseDay}; }
    QAction *settingsAction() { return &m_settings; }
    QAction *quitAction() { return &m_quit; }
    // "Delete the last 5 minutes", "… hour", "… day", in that order.
    QList<QAction *> deleteRecentActions() const;

    // Shows a warning sign and `problem` as the tooltip while it is set; the capture
    // state again once it is empty.
    void showProblem(const QString &problem);

signals:
    void openWindowRequested();
    void quitRequested();
    // The user asked to delete the captures of the last `seconds`.
    void deleteRecentRequested(int seconds);
    void settingsRequested();

private:
    void showCaptureState();
    void setStartAtLogin(bool enabled);

    Brisel &m_engine;
    AutostartEntry m_autostart;
    QIcon m_recordingIcon;
    QIcon m_pausedIcon;
    QIcon m_warningIcon;
    QString m_problem;
    QMenu m_menu;
    QAction m_open;
    QAction m_capture;
    QAction m_pauseShort;
    QAction m_pauseHour;
    QAction m_pauseDay;
    QAction m_startAtLogin;
    QMenu m_deleteMenu;
    QAction m_settings;
    QAction m_quit;
    QSystemTrayIcon m_icon;
};

// Puts a tray icon beside `window`, shown where and once the desktop hosts a tray: the
// tray brings the window back and quits, and closing the window leaves the program
// recording in the tray. Closed while there is no tray, the window quits the program.
std::unique_ptr<TrayIcon> attachTrayIcon(Brisel &engine, QWindow &window);

} // namespace glintmere
