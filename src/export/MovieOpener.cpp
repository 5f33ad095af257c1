#include "export/MovieOpener.h"

#include "core/Console.h"

#include <QDesktopServices>

namespace glintmere {

void MovieOpener::open(const QUrl &url)
{
    console::line(QStringLiteral("Open Export URL"));
    QDesktopServices::openUrl(url);
}

} // namespace glintmere
