#include "capture/WindowExclusions.h"

#include <algorithm>

namespace glintmere {

WindowExclusions::WindowExclusions(ExclusionLists lists)
    : m_lists(std::move(lists))
{
}

bool WindowExclusions::excludes(const ScreenWindow &window) const
{
    for (const QString &app : m_lists.apps) {
        if (app.compare(window.appInstance, Qt::CaseInsensitive) == 0
            || app.compare(window.appClass, Qt::CaseInsensitive) == 0)
            return true;
    }
    return std::any_of(m_lists.titleWords.cbegin(), m_lists.titleWords.cend(),
        [&](const QString &word) { return !word.isEmpty() && window.title.contains(word, Qt::CaseInsensitive); });
}

QRegion WindowExclusions::hiddenArea(const QList<ScreenWindow> &windows, const QRect &display) const
{
    QRegion covered;
    QRegion hidden;
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        const QRect shown = window->frame.intersected(display);
        if (shown.isEmpty())
            continue;
        if (excludes(*window))
            hidden += QRegion(shown).subtracted(covered);
        if (window->opaque)
            covered += shown;
    }
    return hidden.translated(-display.topLeft());
}

void blackOut(QImage &image, const QRegion &area)
{
    Q_ASSERT(image.depth() == 32);
    const QRect bounds = image.rect();
    for (const QRect &rect : area) {
        const QRect part = rect.intersected(bounds);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            std::fill(row + part.left(), row + part.right() + 1, 0xff000000u);
        }
    }
}

} // namespace glintmere
