#include "capture/ExclusionSettings.h"

#include "core/Settings.h"

#include <algorithm>

namespace glintmere::exclusionSettings {

namespace {

const QString appsKey = QStringLiteral("exclusions/apps");
const QString titleWordsKey = QStringLiteral("exclusions/titleWords");
const QString replaceAppsKey = QStringLiteral("exclusions/replaceDefaultApps");
const QString replaceTitleWordsKey = QStringLiteral("exclusions/replaceDefaultTitleWords");

bool containsIgnoringCase(const QStringList &list, const QString &entry)
{
    return list.contains(entry, Qt::CaseInsensitive);
}

QStringList cleaned(const QStringList &entries)
{
    QStringList result;
    for (const QString &entry : entries) {
        const QString trimmed = entry.trimmed();
        // An empty title word would be part of every title and hide the whole screen.
        if (!trimmed.isEmpty() && !containsIgnoringCase(result, trimmed))
            result.append(trimmed);
    }
    return result;
}

QStringList loadList(QSettings &settings, const QString &key, const QString &replaceKey, const QStringList &defaults)
{
    const QStringList user = settings.value(key).toStringList();
    if (settings.value(replaceKey, false).toBool())
        return cleaned(user);
    return cleaned(defaults + user);
}

void saveList(QSettings &settings, const QString &key, const QString &replaceKey, const QStringList &list,
    const QStringList &defaults)
{
    const QStringList entries = cleaned(list);
    const bool keepsDefaults = std::all_of(
        defaults.cbegin(), defaults.cend(), [&](const QString &entry) { return containsIgnoringCase(entries, entry); });
    if (keepsDefaults) {
        QStringList additions;
        for (const QString &entry : entries) {
            if (!containsIgnoringCase(defaults, entry))
                additions.append(entry);
        }
        settings.setValue(key, additions);
        settings.remove(replaceKey);
    } else {
        settings.setValue(key, entries);
        settings.setValue(replaceKey, true);
    }
}

} // namespace

ExclusionLists defaults()
{
    return ExclusionLists {
        {
            QStringLiteral("KeePassXC"), QStringLiteral("KeePass"), QStringLiteral("KeePass2"),
            QStringLiteral("Bitwarden"), QStringLiteral("1Password"), QStringLiteral("Enpass"),
            QStringLiteral("Seahorse"),
            QStringLiteral("gcr-prompter"), // the GNOME keyring's password prompt
            QStringLiteral("glintmere"), // its own search field would become a search hit
        },
        {
            QStringLiteral("Private Browsing"),
            QStringLiteral("Incognito"),
            QStringLiteral("InPrivate"),
        },
    };
}

ExclusionLists load()
{
    const auto settings = appSettings();
    const ExclusionLists fallback = defaults();
    return ExclusionLists {
        loadList(*settings, appsKey, replaceAppsKey, fallback.apps),
        loadList(*settings, titleWordsKey, replaceTitleWordsKey, fallback.titleWords),
    };
}

void save(const ExclusionLists &lists)
{
    const auto settings = appSettings();
    const ExclusionLists fallback = defaults();
    saveList(*settings, appsKey, replaceAppsKey, lists.apps, fallback.apps);
    saveList(*settings, titleWordsKey, replaceTitleWordsKey, lists.titleWords, fallback.titleWords);
}

void reset()
{
    const auto settings = appSettings();
    for (const QString &key : {appsKey, titleWordsKey, replaceAppsKey, replaceTitleWordsKey})
        settings->remove(key);
}

} // namespace glintmere::exclusionSettings
