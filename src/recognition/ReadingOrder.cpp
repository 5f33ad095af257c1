#include "recognition/ReadingOrder.h"

#include "recognition/ScreenMemory.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

namespace glintmere {

namespace {

// The lines of one window, and where they lie.
struct Group
{
    QRect box;
    QList<ReadLine> lines;
};

// What to make of groups that no straight cut parts.
enum class Uncut {
    ByTops, // one after another by their tops: windows, one over another
    AsOne, // read as one: panes of one window nested in its bounds (a code block on a page)
};

// Appends `items` (indexes into `groups`) to `order` as the blocks of a page are read:
// cut into rows wherever no group reaches across, then each row into columns the same
// way, and so on into each part. Each entry of `order` is read as one.
void appendInPageOrder(QList<int> items, const std::vector<Group> &groups, Uncut uncut, QList<QList<int>> &order)
{
    if (items.size() <= 1) {
        order << items;
        return;
    }
    for (const bool rows : {true, false}) {
        const auto from = [&](int i) { return rows ? groups[i].box.top() : groups[i].box.left(); };
        const auto to = [&](int i) { return rows ? groups[i].box.bottom() : groups[i].box.right(); };
        std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return from(a) < from(b); });
        QList<QList<int>> parts;
        int reach = INT_MIN;
        for (const int item : items) {
            if (parts.isEmpty() || from(item) > reach)
                parts.append(QList<int>());
            parts.last() << item;
            reach = std::max(reach, to(item));
        }
        if (parts.size() > 1) {
            for (const QList<int> &part : parts)
                appendInPageOrder(part, groups, uncut, order);
            return;
        }
    }
    if (uncut == Uncut::AsOne) {
        order << items;
        return;
    }
    std::stable_sort(items.begin(), items.end(), [&](int a, int b) {
        const QRect &x = groups[a].box, &y = groups[b].box;
        return x.top() != y.top() ? x.top() < y.top() : x.left() < y.left();
    });
    for (const int item : items)
        order << QList<int> {item};
}

// Orders `lines` by the `areaCount` areas they lie in: `areaAt` names the one holding a
// point (-1 for none), `boundsOf` an area's bounds, which a line's box reaching beyond
// its window does not widen.
void sortByArea(QList<ReadLine> &lines, qsizetype areaCount, const std::function<int(QPoint)> &areaAt,
    const std::function<QRect(int)> &boundsOf, Uncut uncut)
{
    if (areaCount == 0 || lines.size() <= 1) {
        sortInReadingOrder(lines);
        return;
    }
    std::vector<Group> groups(static_cast<std::size_t>(areaCount));
    for (const ReadLine &line : lines) {
        const QRect &box = line.line.box;
        const int area = areaAt(box.center());
        if (area < 0) {
            groups.push_back(Group {box, {line}});
            continue;
        }
        Group &group = groups[std::size_t(area)];
        group.box |= box & boundsOf(area);
        group.lines << line;
    }
    QList<int> items;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].lines.isEmpty())
            items << int(i);
    }
    QList<QList<int>> order;
    appendInPageOrder(items, groups, uncut, order);
    lines.clear();
    for (const QList<int> &read : order) {
        QList<ReadLine> together;
        for (const int item : read)
            together += groups[std::size_t(item)].lines;
        sortInReadingOrder(together);
        lines += together;
    }
}

} // namespace

void sortWindowByWindow(QList<ReadLine> &lines, const QList<QRegion> &windows)
{
    sortByArea(
        lines, windows.size(),
        [&](QPoint point) {
            for (qsizetype i = 0; i < windows.size(); ++i) {
                if (windows[i].contains(point))
                    return int(i);
            }
            return -1;
        },
        [&](int window) { return windows[window].boundingRect(); }, Uncut::ByTops);
}

void sortPaneByPane(QList<ReadLine> &lines, const QList<QRect> &division)
{
    // Only a pane this large can be a window: smaller ones are parts of one (a table's
    // column, a gutter of row numbers, a striped row), read in its flow.
    constexpr int minWindowWidth = 320;
    constexpr int minWindowHeight = 160;
    QList<QRect> panes;
    for (const QRect &pane : division) {
        if (pane.width() >= minWindowWidth && pane.height() >= minWindowHeight)
            panes << pane;
    }
    if (panes.size() < 2) {
        sortInReadingOrder(lines);
        return;
    }
    const auto size = [](const QRect &rect) { return qint64(rect.width()) * rect.height(); };
    sortByArea(
        lines, panes.size(),
        [&](QPoint point) {
            int smallest = -1;
            for (int i = 0; i < panes.size(); ++i) {
                if (panes[i].contains(point) && (smallest < 0 || size(panes[i]) < size(panes[smallest])))
                    smallest = i;
            }
            return smallest;
        },
        [&](int pane) { return panes[pane]; }, Uncut::AsOne);
}

} // namespace glintmere
