#include "views/SymbolIcons.h"

#include <QLatin1StringView>

namespace glintmere {

namespace {

struct SymbolIcon
{
    QLatin1StringView symbol;
    QLatin1StringView icon;
};

// Symbolic variants: Adwaita ships most actions only in that form. As installed
// they are dark grey; the views paint them in the palette's button text colour
// (`icon.color`), so they read on a light or a dark palette.
constexpr SymbolIcon symbolIcons[] = {
    {QLatin1StringView("photo"), QLatin1StringView("image-x-generic-symbolic")},
    {QLatin1StringView("tablecells"), QLatin1StringView("view-grid-symbolic")},
    {QLatin1StringView("square.grid.3x3"), QLatin1StringView("view-app-grid-symbolic")},
    {QLatin1StringView("pause.fill"), QLatin1StringView("media-playback-pause-symbolic")},
    {QLatin1StringView("play.fill"), QLatin1StringView("media-playback-start-symbolic")},
    {QLatin1StringView("square.and.arrow.up"), QLatin1StringView("document-send-symbolic")},
    {QLatin1StringView("xmark.circle"), QLatin1StringView("window-close-symbolic")},
    {QLatin1StringView("questionmark.folder.fill"), QLatin1StringView("folder-saved-search-symbolic")},
    {QLatin1StringView("trash"), QLatin1StringView("user-trash-symbolic")},
    {QLatin1StringView("gearshape"), QLatin1StringView("emblem-system-symbolic")},
    {QLatin1StringView("chevron.backward"), QLatin1StringView("go-previous-symbolic")},
    {QLatin1StringView("chevron.left"), QLatin1StringView("go-previous-symbolic")},
    {QLatin1StringView("chevron.right"), QLatin1StringView("go-next-symbolic")},
    {QLatin1StringView("chevron.up"), QLatin1StringView("go-up-symbolic")},
    {QLatin1StringView("chevron.down"), QLatin1StringView("go-down-symbolic")},
    {QLatin1StringView("plus.magnifyingglass"), QLatin1StringView("zoom-in-symbolic")},
    {QLatin1StringView("minus.magnifyingglass"), QLatin1StringView("zoom-out-symbolic")},
    {QLatin1StringView("doc.on.doc"), QLatin1StringView("edit-copy-symbolic")},
    {QLatin1StringView("folder"), QLatin1StringView("folder-open-symbolic")},
    {QLatin1StringView("minus.circle"), QLatin1StringView("list-remove-symbolic")},
    {QLatin1StringView("ellipsis.circle"), QLatin1StringView("view-more-horizontal-symbolic")},
};

} // namespace

QString SymbolIcons::iconName(const QString &symbol)
{
    for (const SymbolIcon &entry : symbolIcons) {
        if (entry.symbol == symbol)
            return entry.icon;
    }
    return QStringLiteral("image-missing");
}

} // namespace glintmere
