#pragma once

#include "core/Expected.h"
#include "views/TextListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace glintmere {

// What the settings window shows and changes, storage aside (StorageSettings): the
// exclusion lists, the OCR languages and start at login. Every change goes to the
// settings file at once (or to the autostart entry), and the engine reads the exclusion
// lists at each capture, so a change applies from the next one on.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(glintmere::TextListModel *excludedApps READ excludedApps CONSTANT)
    Q_PROPERTY(glintmere::TextListModel *excludedTitleWords READ excludedTitleWords CONSTANT)
    Q_PROPERTY(bool exclusionsApply READ exclusionsApply CONSTANT)
    Q_PROPERTY(QString ocrLanguages READ ocrLanguages WRITE setOcrLanguages NOTIFY ocrLanguagesChanged)
    Q_PROPERTY(QStringList chosenLanguages READ chosenLanguages NOTIFY ocrLanguagesChanged)
    Q_PROPERTY(QStringList installedLanguages READ installedLanguages NOTIFY installedLanguagesChanged)
    Q_PROPERTY(bool canStartAtLogin READ canStartAtLogin CONSTANT)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    // The login entry lives with the desktop integration above this layer; the program
    // hands its two operations in. Without them start at login is not offered.
    struct StartAtLogin
    {
        std::function<bool()> isEnabled;
        // Yields the state on disk afterwards, or why it could not be changed.
        std::function<Expected<bool>(bool enabled)> setEnabled;
    };

    explicit SettingsModel(QObject *parent = nullptr);
    explicit SettingsModel(StartAtLogin startAtLogin, QObject *parent = nullptr);

    TextListModel *excludedApps() { return &m_apps; }
    TextListModel *excludedTitleWords() { return &m_titleWords; }
    // False where the screen comes from the desktop portal (Wayland): one picture and
    // no windows, so the lists cannot apply.
    bool exclusionsApply() const;

    QString ocrLanguages() const { return m_ocrLanguages; }
    // Refused, with problem() saying why, unless it is a list such as "eng" or "eng+deu"
    // of installed languages.
    void setOcrLanguages(const QString &languages);
    // The languages of ocrLanguages(), in their order (the first decides where they differ).
    QStringList chosenLanguages() const;
    // The languages whose recognition data is installed, to choose from; read again
    // at reload().
    QStringList installedLanguages() const { return m_installedLanguages; }
    // Adds `language` after those chosen, or takes it out; the last one stays. Chosen
    // languages whose data is missing are left out.
    Q_INVOKABLE void chooseLanguage(const QString &language, bool chosen);
    bool canStartAtLogin() const { return bool(m_startAtLogin.isEnabled) && bool(m_startAtLogin.setEnabled); }
    bool startAtLogin() const;
    void setStartAtLogin(bool enabled);
    // The last change that could not be made, for the window to show; empty after a
    // change that worked.
    QString problem() const { return m_problem; }

    // Both lists back to the defaults alone.
    Q_INVOKABLE void resetExclusions();
    // Reads everything again from the settings file (the window is opened anew).
    Q_INVOKABLE void reload();

signals:
    void ocrLanguagesChanged();
    void installedLanguagesChanged();
    void startAtLoginChanged();
    void problemChanged();

private:
    void saveExclusions();
    void setProblem(const QString &problem);

    StartAtLogin m_startAtLogin;
    TextListModel m_apps;
    TextListModel m_titleWords;
    QString m_ocrLanguages;
    QStringList m_installedLanguages;
    QString m_problem;
};

} // namespace glintmere
