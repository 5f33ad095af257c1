#include "views/SettingsModel.h"

#include "capture/ExclusionSettings.h"
#include "capture/ScreenSource.h"
#include "core/Settings.h"
#include "recognition/Refinery.h"

namespace glintmere {

namespace {

const QString ocrLanguagesKey = QStringLiteral("ocr/languages");

} // namespace

SettingsModel::SettingsModel(QObject *parent)
    : SettingsModel(StartAtLogin(), parent)
{
}

SettingsModel::SettingsModel(StartAtLogin startAtLogin, QObject *parent)
    : QObject(parent)
    , m_startAtLogin(std::move(startAtLogin))
{
    connect(&m_apps, &TextListModel::edited, this, &SettingsModel::saveExclusions);
    connect(&m_titleWords, &TextListModel::edited, this, &SettingsModel::saveExclusions);
    reload();
}

bool SettingsModel::exclusionsApply() const
{
    return ScreenSource::sessionListsWindows();
}

void SettingsModel::reload()
{
    const ExclusionLists lists = exclusionSettings::load();
    m_apps.setTexts(lists.apps);
    m_titleWords.setTexts(lists.titleWords);
    m_ocrLanguages = appSettings()->value(ocrLanguagesKey, Refinery::configuredLanguages()).toString();
    m_installedLanguages = Refinery::installedLanguages();
    emit ocrLanguagesChanged();
    emit installedLanguagesChanged();
    emit startAtLoginChanged();
    setProblem({});
}

void SettingsModel::saveExclusions()
{
    exclusionSettings::save(ExclusionLists {m_apps.texts(), m_titleWords.texts()});
    setProblem({});
}

void SettingsModel::resetExclusions()
{
    exclusionSettings::reset();
    const ExclusionLists lists = exclusionSettings::load();
    m_apps.setTexts(lists.apps);
    m_titleWords.setTexts(lists.titleWords);
    setProblem({});
}

void SettingsModel::setOcrLanguages(const QString &languages)
{
    const QString trimmed = languages.trimmed();
    if (trimmed == m_ocrLanguages)
        return;
    if (!Refinery::isLanguageList(trimmed)) {
        setProblem(tr("OCR languages are Tesseract names joined by +, such as eng or eng+deu."));
        emit ocrLanguagesChanged(); // the field shows the value in force again
        return;
    }
    // A language without its data would leave every capture waiting for its text.
    m_installedLanguages = Refinery::installedLanguages();
    emit installedLanguagesChanged();
    if (const QStringList missing = Refinery::missingLanguages(trimmed); !missing.isEmpty()) {
        setProblem(
            tr("No text recognition data is installed for %1. Installed: %2.")
                .arg(missing.join(QStringLiteral(", ")),
                    m_installedLanguages.isEmpty() ? tr("none") : m_installedLanguages.join(QStringLiteral(", "))));
        emit ocrLanguagesChanged();
        return;
    }
    appSettings()->setValue(ocrLanguagesKey, trimmed);
    // From the next capture on (GLINTMERE_OCR_LANGUAGES, where set, still decides).
    Refinery::shared().setLanguages(Refinery::configuredLanguages());
    m_ocrLanguages = trimmed;
    emit ocrLanguagesChanged();
    setProblem({});
}

QStringList SettingsModel::chosenLanguages() const
{
    return m_ocrLanguages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
}

void SettingsModel::chooseLanguage(const QString &language, bool chosen)
{
    // Those in force without their data go: the box of one that is there is the way
    // out of a choice that reads nothing.
    QStringList languages = chosenLanguages();
    languages.removeIf([this](const QString &chosen) { return !m_installedLanguages.contains(chosen); });
    if (chosen == languages.contains(language) && languages == chosenLanguages())
        return;
    if (chosen)
        languages << language;
    else
        languages.removeAll(language);
    if (languages.isEmpty()) {
        setProblem(tr("Text is read in at least one language."));
        emit ocrLanguagesChanged(); // the box shows the choice in force again
        return;
    }
    setOcrLanguages(languages.join(QLatin1Char('+')));
}

bool SettingsModel::startAtLogin() const
{
    return canStartAtLogin() && m_startAtLogin.isEnabled();
}

void SettingsModel::setStartAtLogin(bool enabled)
{
    if (!canStartAtLogin())
        return;
    const Expected<bool> state = m_startAtLogin.setEnabled(enabled);
    setProblem(state ? QString() : state.error());
    emit startAtLoginChanged(); // what is on disk, whatever was asked
}

void SettingsModel::setProblem(const QString &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

} // namespace glintmere
