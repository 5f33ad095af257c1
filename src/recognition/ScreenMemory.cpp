#include "recognition/ScreenMemory.h"

#include <QLoggingCategory>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>

namespace glintmere {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

namespace {

// Tiles are whole JPEG blocks (16 x 16 at 4:2:0): content that did not change
// decodes to the same pixels within them.
constexpr int tileSide = 32;
// A brightness step larger than decoding noise counts as a change in place.
constexpr int inPlaceThreshold = 24;
// Content that moved by a number of pixels that is no multiple of the JPEG block
// is encoded differently: a shifted tile may differ by more, in a few pixels.
constexpr int shiftedThreshold = 96;
constexpr int shiftedTolerance = 24; // pixels per tile
constexpr int clusterSide = 8;
constexpr int clusterTolerance = 6; // pixels per 8 x 8 of a tile
// Scrolling is looked for in changed areas at least this large, in tiles.
constexpr int minScrollTiles = 3;
// Room around a region, so that the recogniser sees its lines whole.
constexpr int regionMargin = 6;
// Taller boxes are not single lines of screen text but blocks the engine took for
// one line: such a box neither grows a region nor is read again for its own sake.
constexpr int maxLineHeight = 3 * tileSide;
bool isLineHigh(const QRect &box)
{
    return box.height() <= maxLineHeight;
}
// A pixel beside a brighter or darker one by this much is a glyph edge.
constexpr int edgeThreshold = 40;

struct TileGrid
{
    int columns = 0;
    int rows = 0;
    QSize frame;

    TileGrid(QSize size)
        : columns((size.width() + tileSide - 1) / tileSide)
        , rows((size.height() + tileSide - 1) / tileSide)
        , frame(size)
    {
    }
    int count() const { return columns * rows; }
    QRect rectOf(int column, int row) const
    {
        return QRect(column * tileSide, row * tileSide, tileSide, tileSide) & QRect(QPoint(0, 0), frame);
    }
    // The tiles a pixel rectangle covers, as column and row ranges (inclusive).
    QRect tilesOf(const QRect &pixels) const
    {
        const QRect clipped = pixels & QRect(QPoint(0, 0), frame);
        if (clipped.isEmpty())
            return {};
        return QRect(QPoint(clipped.left() / tileSide, clipped.top() / tileSide),
            QPoint(clipped.right() / tileSide, clipped.bottom() / tileSide));
    }
};

bool tileSameInPlace(const LumaFrame &before, const LumaFrame &now, const QRect &tile)
{
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const std::uint8_t *a = before.row(y) + tile.left();
        const std::uint8_t *b = now.row(y) + tile.left();
        for (int x = 0; x < tile.width(); ++x) {
            if (std::abs(int(a[x]) - int(b[x])) > inPlaceThreshold)
                return false;
        }
    }
    return true;
}

// The rows of `area` in which pixels changed in place, as `area` cut to them; all of
// `area` where none did (tiles taken as changed for what moved there, or for a line
// around them).
QRect changedRows(const LumaFrame &before, const LumaFrame &now, const QRect &area)
{
    int top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t *a = before.row(y) + area.left();
        const std::uint8_t *b = now.row(y) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            if (std::abs(int(a[x]) - int(b[x])) > inPlaceThreshold) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
        }
    }
    return top > bottom ? area : QRect(QPoint(area.left(), top), QPoint(area.right(), bottom));
}

// Tiles of `now` unchanged in place from `before`; none for frames of another size.
int sameTileCount(const LumaFrame &before, const LumaFrame &now)
{
    if (before.size != now.size)
        return 0;
    const TileGrid grid(now.size);
    int same = 0;
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column)
            same += tileSameInPlace(before, now, grid.rectOf(column, row));
    }
    return same;
}

// Whether the tile shows what was `shift` rows lower before (higher for a negative
// shift), within `area`. The few pixels that differ must lie scattered, as encoding
// noise does: a glyph changed (the "2" of a log line become a "3" in the line that took
// its place) differs in a cluster.
bool tileSameShifted(const LumaFrame &before, const LumaFrame &now, const QRect &tile, int shift, const QRect &area)
{
    if (tile.top() + shift < area.top() || tile.bottom() + shift > area.bottom())
        return false;
    int differing = 0;
    int inCell[tileSide / clusterSide][tileSide / clusterSide] = {};
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const std::uint8_t *a = before.row(y + shift) + tile.left();
        const std::uint8_t *b = now.row(y) + tile.left();
        for (int x = 0; x < tile.width(); ++x) {
            if (std::abs(int(a[x]) - int(b[x])) <= shiftedThreshold)
                continue;
            if (++differing > shiftedTolerance
                || ++inCell[(y - tile.top()) / clusterSide][x / clusterSide] > clusterTolerance)
                return false;
        }
    }
    return true;
}

// Glyph edges per row of `area`, counted in bands of columns: a profile that survives
// JPEG noise and moves with the content. The bands tell apart lines of the same
// height and spacing, which a page of text repeats.
constexpr int bandWidth = 64;

struct EdgeProfile
{
    int bands = 0;
    std::vector<int> counts; // row by row, `bands` counts each
    const int *row(int y) const { return counts.data() + std::size_t(y) * std::size_t(bands); }
};

EdgeProfile edgeProfile(const LumaFrame &frame, const QRect &area)
{
    EdgeProfile profile;
    profile.bands = (area.width() + bandWidth - 1) / bandWidth;
    profile.counts.assign(std::size_t(area.height()) * std::size_t(profile.bands), 0);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t *row = frame.row(y);
        int *counts = profile.counts.data() + std::size_t(y - area.top()) * std::size_t(profile.bands);
        for (int x = area.left() + 1; x <= area.right(); ++x)
            counts[(x - area.left()) / bandWidth] += std::abs(int(row[x]) - int(row[x - 1])) > edgeThreshold;
    }
    return profile;
}

// The vertical shift that best explains `area` of `now` as `before` moved: content
// now at row y was at row y + shift. None when no shift explains it clearly better
// than no movement.
std::optional<int> findVerticalShift(const LumaFrame &before, const LumaFrame &now, const QRect &area)
{
    const EdgeProfile old = edgeProfile(before, area);
    const EdgeProfile fresh = edgeProfile(now, area);
    const int height = area.height();
    const int bands = old.bands;
    const int minOverlap = std::max(height / 4, 2 * tileSide);
    auto mismatch = [&](int shift) {
        long long difference = 0, total = 0;
        for (int y = std::max(0, -shift); y < height && y + shift < height; ++y) {
            const int *a = fresh.row(y);
            const int *b = old.row(y + shift);
            for (int band = 0; band < bands; ++band) {
                difference += std::abs(a[band] - b[band]);
                total += a[band] + b[band];
            }
        }
        // Blank stretches prove nothing either way.
        return total < 40LL * tileSide ? 2.0 : double(difference) / double(total);
    };
    const double still = mismatch(0);
    double best = 2.0;
    int bestShift = 0;
    for (int shift = -(height - minOverlap); shift <= height - minOverlap; ++shift) {
        if (shift == 0)
            continue;
        const double score = mismatch(shift);
        if (score < best) {
            best = score;
            bestShift = shift;
        }
    }
    qCDebug(lcOcr) << "best vertical shift in" << area << "is" << bestShift << "px, mismatch" << best << "against"
                   << still << "unmoved";
    // Lines of a page look alike in place too: the shift must explain the area much
    // better than no movement, not just a little.
    if (best > 0.25 || best > 0.6 * still)
        return std::nullopt;
    return bestShift;
}

struct TileState
{
    bool sameInPlace = false;
    bool sameShifted = false;
    int shift = 0;
    bool changed() const { return !sameInPlace && !sameShifted; }
};

bool allTiles(
    const TileGrid &grid, const std::vector<TileState> &tiles, const QRect &box, bool (*test)(const TileState &))
{
    const QRect range = grid.tilesOf(box);
    if (range.isEmpty())
        return false;
    for (int row = range.top(); row <= range.bottom(); ++row) {
        for (int column = range.left(); column <= range.right(); ++column) {
            if (!test(tiles[std::size_t(row * grid.columns + column)]))
                return false;
        }
    }
    return true;
}

void markChanged(const TileGrid &grid, std::vector<TileState> &tiles, const QRect &box)
{
    const QRect range = grid.tilesOf(box);
    if (range.isEmpty())
        return;
    for (int row = range.top(); row <= range.bottom(); ++row) {
        for (int column = range.left(); column <= range.right(); ++column)
            tiles[std::size_t(row * grid.columns + column)] = TileState {};
    }
}

// Bounding rectangles (in pixels) of the 8-connected groups of tiles that pass `test`.
template <typename Test> QList<QRect> tileGroups(const TileGrid &grid, const std::vector<TileState> &tiles, Test test)
{
    QList<QRect> groups;
    std::vector<char> seen(std::size_t(grid.count()), 0);
    std::vector<int> stack;
    for (int start = 0; start < grid.count(); ++start) {
        if (seen[std::size_t(start)] || !test(tiles[std::size_t(start)]))
            continue;
        QRect bounds;
        stack.push_back(start);
        seen[std::size_t(start)] = 1;
        while (!stack.empty()) {
            const int tile = stack.back();
            stack.pop_back();
            const int column = tile % grid.columns;
            const int row = tile / grid.columns;
            bounds |= grid.rectOf(column, row);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int c = column + dx;
                    const int r = row + dy;
                    if (c < 0 || r < 0 || c >= grid.columns || r >= grid.rows)
                        continue;
                    const int next = r * grid.columns + c;
                    if (!seen[std::size_t(next)] && test(tiles[std::size_t(next)])) {
                        seen[std::size_t(next)] = 1;
                        stack.push_back(next);
                    }
                }
            }
        }
        groups << bounds;
    }
    return groups;
}

// Rectangles (in pixels) that together cover exactly the tiles that pass `test`:
// each takes a run of such tiles along a row and every row below that has the same
// run. An L-shaped change (a scrolled page beside the panel under it) stays two
// rectangles instead of one that holds the whole corner between them.
template <typename Test>
QList<QRect> tileRectangles(const TileGrid &grid, const std::vector<TileState> &tiles, Test test)
{
    QList<QRect> rects;
    std::vector<char> taken(std::size_t(grid.count()), 0);
    auto free = [&](int column, int row) {
        const std::size_t at = std::size_t(row * grid.columns + column);
        return !taken[at] && test(tiles[at]);
    };
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            if (!free(column, row))
                continue;
            int right = column;
            while (right + 1 < grid.columns && free(right + 1, row))
                ++right;
            int bottom = row;
            for (bool whole = true; whole && bottom + 1 < grid.rows;) {
                for (int c = column; c <= right && whole; ++c)
                    whole = free(c, bottom + 1);
                if (whole)
                    ++bottom;
            }
            for (int r = row; r <= bottom; ++r) {
                for (int c = column; c <= right; ++c)
                    taken[std::size_t(r * grid.columns + c)] = 1;
            }
            rects << (grid.rectOf(column, row) | grid.rectOf(right, bottom));
        }
    }
    return rects;
}

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// Joins rectangles that touch or overlap where one rectangle around both holds
// little else: fewer, larger parts to read, without reading what did not change.
void mergeAdjacent(QList<QRect> &rects)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (qsizetype i = 0; i < rects.size() && !merged; ++i) {
            for (qsizetype j = i + 1; j < rects.size(); ++j) {
                const QRect joined = rects[i] | rects[j];
                const bool touch = rects[i].adjusted(-1, -1, 1, 1).intersects(rects[j]);
                if (touch && 4 * area(joined) <= 5 * (area(rects[i]) + area(rects[j]))) {
                    rects[i] = joined;
                    rects.removeAt(j);
                    merged = true;
                    break;
                }
            }
        }
    }
}

QList<ReadWord> translatedWords(const QList<ReadWord> &words, int dy)
{
    QList<ReadWord> moved = words;
    for (ReadWord &word : moved)
        word.box.translate(0, dy);
    return moved;
}

// The part of `line` that the changed rectangles reach, widened to the words it
// touches, when words before or after it stay: only that part is read again.
std::optional<SplicedLine> spliceOf(const ReadLine &line, const QList<QRect> &changed)
{
    if (line.words.size() < 2)
        return std::nullopt;
    const QRect &box = line.line.box;
    int left = box.right() + 1, right = box.left() - 1;
    for (const QRect &rect : changed) {
        const QRect inLine = rect & box;
        if (inLine.isEmpty())
            continue;
        left = std::min(left, inLine.left());
        right = std::max(right, inLine.right());
    }
    if (left > right)
        return std::nullopt;
    SplicedLine splice;
    // Widening to one word can reach the next where boxes overlap: until nothing moves.
    for (bool widened = true; widened;) {
        widened = false;
        splice.before.clear();
        splice.after.clear();
        for (const ReadWord &word : line.words) {
            if (word.box.right() < left) {
                splice.before << word;
            } else if (word.box.left() > right) {
                splice.after << word;
            } else if (word.box.left() < left || word.box.right() > right) {
                left = std::min(left, word.box.left());
                right = std::max(right, word.box.right());
                widened = true;
            }
        }
    }
    if (splice.before.isEmpty() && splice.after.isEmpty())
        return std::nullopt;
    // What changed, widened to its words, or up to the line's end where no word stays
    // on that side, and beyond its ends what changed there (text typed on at the end of
    // a line). The blank between a word that stays and the change did not change: a
    // panel clock far right of a window name is read without the empty panel between.
    int from = splice.before.isEmpty() ? box.left() : std::max(splice.before.last().box.right() + 1, left);
    int to = splice.after.isEmpty() ? box.right() : std::min(splice.after.first().box.left() - 1, right);
    for (const QRect &rect : changed) {
        if (rect.top() > box.bottom() || rect.bottom() < box.top())
            continue;
        if (splice.before.isEmpty() && rect.right() >= box.left() - tileSide && rect.left() < from)
            from = rect.left();
        if (splice.after.isEmpty() && rect.left() <= box.right() + tileSide && rect.right() > to)
            to = rect.right();
    }
    splice.between = QRect(QPoint(from, box.top()), QPoint(to, box.bottom()));
    splice.line = box;
    return splice;
}

// `read` (a region with its margin) drawn back on the side where its margin reaches
// into `box`, text beside the region; the region itself stays whole.
QRect withoutMarginOver(QRect read, const QRect &region, const QRect &box)
{
    // A glyph's faint edge lies a pixel or two outside the box the engine gives it.
    constexpr int clearance = 2;
    if (!read.intersects(box.adjusted(-clearance, -clearance, clearance, clearance)) || region.intersects(box))
        return read;
    const bool besideRows = box.bottom() >= region.top() && box.top() <= region.bottom();
    const bool besideColumns = box.right() >= region.left() && box.left() <= region.right();
    if (besideRows && box.right() < region.left())
        read.setLeft(std::min(region.left(), std::max(read.left(), box.right() + 1 + clearance)));
    else if (besideRows && box.left() > region.right())
        read.setRight(std::max(region.right(), std::min(read.right(), box.left() - 1 - clearance)));
    else if (besideColumns && box.bottom() < region.top())
        read.setTop(std::min(region.top(), std::max(read.top(), box.bottom() + 1 + clearance)));
    else if (besideColumns && box.top() > region.bottom())
        read.setBottom(std::max(region.bottom(), std::min(read.bottom(), box.top() - 1 - clearance)));
    return read;
}

} // namespace

LumaFrame LumaFrame::of(Pix *image)
{
    LumaFrame frame;
    const int width = int(pixGetWidth(image));
    const int height = int(pixGetHeight(image));
    frame.size = QSize(width, height);
    frame.pixels.resize(std::size_t(width) * std::size_t(height));
    const l_uint32 *data = pixGetData(image);
    const int wordsPerLine = int(pixGetWpl(image));
    for (int y = 0; y < height; ++y) {
        const l_uint32 *line = data + std::size_t(y) * std::size_t(wordsPerLine);
        std::uint8_t *out = frame.pixels.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const l_uint32 pixel = line[x]; // 0xRRGGBBAA
            const unsigned red = (pixel >> 24) & 0xff, green = (pixel >> 16) & 0xff, blue = (pixel >> 8) & 0xff;
            out[x] = std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
        }
    }
    return frame;
}

RecognitionPlan ScreenMemory::plan(const LumaFrame &frame, qint64 nowMs) const
{
    if (m_screens.empty())
        return {};
    // The last screen, and the remembered one that shares the most tiles with the
    // frame when that is another (a window switched back to): whichever needs less
    // read.
    RecognitionPlan best = planAgainst(m_screens.front(), frame, nowMs);
    best.basis = best.wholeFrame ? -1 : 0;
    // A few lines to read (a clock, a typed line) is cheaper than comparing the frame
    // with every remembered screen.
    if (!best.wholeFrame && best.readShare <= 0.1)
        return best;
    const int likeliest = mostAlike(frame, 1);
    if (likeliest > 0) {
        RecognitionPlan other = planAgainst(m_screens[std::size_t(likeliest)], frame, nowMs);
        if (!other.wholeFrame && other.readShare < best.readShare) {
            best = std::move(other);
            best.basis = likeliest;
        }
    }
    return best;
}

RecognitionPlan ScreenMemory::planAgainst(const Screen &screen, const LumaFrame &frame, qint64 nowMs) const
{
    RecognitionPlan plan;
    if (screen.frame.size != frame.size || nowMs - screen.lastWholeMs >= wholeFrameIntervalMs)
        return plan;
    const LumaFrame &before = screen.frame;
    const TileGrid grid(frame.size);

    std::vector<TileState> tiles(std::size_t(grid.count()));
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column)
            tiles[std::size_t(row * grid.columns + column)].sameInPlace
                = tileSameInPlace(before, frame, grid.rectOf(column, row));
    }

    // Changed areas large enough to be a scrolled page: explain their tiles by the
    // old content shifted, where it matches.
    struct Scroll
    {
        QRect area;
        int shift;
    };
    QList<Scroll> scrolls;
    for (const QRect &area : tileGroups(grid, tiles, [](const TileState &t) { return t.changed(); })) {
        if (area.height() < minScrollTiles * tileSide || area.width() < minScrollTiles * tileSide)
            continue;
        const std::optional<int> shift = findVerticalShift(before, frame, area);
        if (!shift)
            continue;
        scrolls << Scroll {area, *shift};
        const QRect range = grid.tilesOf(area);
        int explained = 0, unexplained = 0;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            for (int column = range.left(); column <= range.right(); ++column) {
                // Tiles that did not change in place are checked too: a moved line
                // may reach into blank ones.
                TileState &tile = tiles[std::size_t(row * grid.columns + column)];
                if (tile.sameShifted)
                    continue;
                tile.sameShifted = tileSameShifted(before, frame, grid.rectOf(column, row), *shift, area);
                tile.shift = *shift;
                if (!tile.sameInPlace)
                    ++(tile.sameShifted ? explained : unexplained);
            }
        }
        qCDebug(lcOcr) << "scroll of" << *shift << "px in" << area << "explains" << explained << "tiles, not"
                       << unexplained;
    }

    // An earlier line stays where its tiles did not change, and moves with a scroll
    // where its new place shows the old content. One that does neither is read again
    // where it went, if that is still in the scrolled area, and where it was, unless
    // what shows there now is content scrolled in (its own lines move there). Away
    // from scrolls, a line that changed in place stays a candidate: the regions below
    // read it again, whole or only in the part that changed. Lines are judged by the
    // tiles as compared, not as earlier lines marked them: neighbouring lines share
    // tiles, and one line's change must not spread down a paragraph.
    const std::vector<TileState> compared = tiles;
    QList<ReadLine> kept;
    for (const ReadLine &read : screen.lines) {
        const TextLine &line = read.line;
        if (line.box.isEmpty())
            continue;
        if (allTiles(grid, compared, line.box, [](const TileState &t) { return t.sameInPlace; })) {
            kept << read;
            continue;
        }
        bool moved = false, nearScroll = false;
        for (const Scroll &scroll : scrolls) {
            const bool reaches = scroll.area.intersects(line.box);
            nearScroll = nearScroll || reaches;
            if (!scroll.area.contains(line.box)) {
                // A line reaching out of the scrolled area (read whole beside another
                // window) cannot move as one: its part inside is read again where it went.
                if (reaches && isLineHigh(line.box))
                    markChanged(grid, tiles, (line.box & scroll.area).translated(0, -scroll.shift) & scroll.area);
                continue;
            }
            const QRect moves = line.box.translated(0, -scroll.shift);
            if (!scroll.area.contains(moves))
                continue; // scrolled out of sight
            if (allTiles(grid, compared, moves, [](const TileState &t) { return t.sameShifted; })) {
                kept << ReadLine {TextLine {line.text, moves}, translatedWords(read.words, -scroll.shift)};
                moved = true;
            } else if (isLineHigh(line.box)) {
                markChanged(grid, tiles, moves);
            }
        }
        const bool scrolledOver = allTiles(grid, compared, line.box, [](const TileState &t) { return t.sameShifted; });
        if (moved || scrolledOver || !isLineHigh(line.box))
            continue;
        if (nearScroll)
            markChanged(grid, tiles, line.box);
        else
            kept << read;
    }

    // Changed tiles make regions; each takes in every kept line it touches, whole, or
    // only the words it touches where words before or after them stay. Only the
    // changed tiles themselves decide what a line touches: a region grown by one line
    // must not take in the next line of the paragraph, and that one the next.
    QList<QRect> changedRects = tileRectangles(grid, tiles, [](const TileState &t) { return t.changed(); });
    // Away from scrolls, a rectangle of changed tiles shrinks to the rows that changed:
    // the seconds of a clock share their tiles with the date under them, which stays.
    // (Not to the columns: a word would be cut where two rectangles meet.)
    for (QRect &rect : changedRects) {
        const bool scrolled = std::any_of(
            scrolls.cbegin(), scrolls.cend(), [&](const Scroll &scroll) { return scroll.area.intersects(rect); });
        if (!scrolled)
            rect = changedRows(before, frame, rect);
    }
    QList<QRect> regions = changedRects;
    QList<SplicedLine> spliced;
    for (qsizetype i = 0; i < kept.size();) {
        const QRect box = kept[i].line.box;
        QList<qsizetype> touching;
        for (qsizetype r = 0; r < changedRects.size(); ++r) {
            if (box.intersects(changedRects[r]))
                touching << r;
        }
        if (touching.isEmpty()) {
            ++i;
            continue;
        }
        if (isLineHigh(box)) {
            const std::optional<SplicedLine> splice = spliceOf(kept[i], changedRects);
            for (const qsizetype r : std::as_const(touching))
                regions[r] |= splice ? splice->between : box;
            if (splice)
                spliced << *splice;
        }
        kept.removeAt(i);
    }
    mergeAdjacent(regions);

    const QRect bounds(QPoint(0, 0), frame.size);
    // Text kept beside a region stays out of its margin: a sliver of a kept word read
    // with the region would be taken for part of what changed.
    QList<QRect> known;
    for (const ReadLine &line : std::as_const(kept))
        known << line.line.box;
    for (const SplicedLine &splice : std::as_const(spliced)) {
        for (const ReadWord &word : splice.before + splice.after)
            known << word.box;
    }
    qint64 readPixels = 0;
    for (const QRect &region : std::as_const(regions)) {
        QRect read = region.adjusted(-regionMargin, -regionMargin, regionMargin, regionMargin) & bounds;
        for (const QRect &box : std::as_const(known))
            read = withoutMarginOver(read, region, box);
        plan.regions << ChangedRegion {region, read};
        readPixels += qint64(read.width()) * read.height();
    }
    const double screenPixels = double(bounds.width()) * bounds.height();
    const double share = double(readPixels) / screenPixels;
    double moved = 0;
    for (const Scroll &scroll : std::as_const(scrolls))
        moved += double(scroll.area.width()) * scroll.area.height() / screenPixels;
    qCDebug(lcOcr) << "changed regions" << regions << "cover" << share << "of the screen;" << kept.size()
                   << "lines kept";
    if (share > wholeFrameShare || screen.changesSinceWhole + share + moved > wholeFrameAfterChanges) {
        plan.regions.clear();
        return plan;
    }
    plan.wholeFrame = false;
    plan.kept = kept;
    plan.spliced = spliced;
    plan.readShare = share;
    plan.movedShare = moved;
    plan.paneKinds = screen.paneKinds;
    plan.panes = screen.panes;
    return plan;
}

int ScreenMemory::mostAlike(const LumaFrame &frame, int from) const
{
    int likeliest = -1;
    int mostSame = 0;
    for (int i = from; i < int(m_screens.size()); ++i) {
        const int same = sameTileCount(m_screens[std::size_t(i)].frame, frame);
        if (same > mostSame) {
            mostSame = same;
            likeliest = i;
        }
    }
    // Half the screen at least, or it is not the same window come back.
    const TileGrid grid(frame.size);
    return 2 * mostSame >= grid.count() ? likeliest : -1;
}

void ScreenMemory::remember(LumaFrame frame, QList<ReadLine> lines, const RecognitionPlan &plan, qint64 nowMs,
    PaneKinds paneKinds, QList<QRect> panes)
{
    // A frame read against a remembered screen is that screen's new state. A frame read
    // whole replaces the screen it mostly shows, or is a new one that takes the place of
    // the least recently read.
    int replaced = plan.wholeFrame ? mostAlike(frame, 0) : plan.basis;
    Screen screen {std::move(frame), std::move(lines), std::move(paneKinds), std::move(panes), nowMs};
    if (!plan.wholeFrame && replaced >= 0 && replaced < int(m_screens.size())) {
        const Screen &before = m_screens[std::size_t(replaced)];
        screen.lastWholeMs = before.lastWholeMs;
        screen.changesSinceWhole = before.changesSinceWhole + plan.readShare + plan.movedShare;
    }
    if (replaced >= 0 && replaced < int(m_screens.size()))
        m_screens.erase(m_screens.begin() + replaced);
    else if (int(m_screens.size()) > rememberedScreens)
        m_screens.pop_back();
    m_screens.insert(m_screens.begin(), std::move(screen));
}

void ScreenMemory::clear()
{
    m_screens.clear();
}

void sortInReadingOrder(QList<ReadLine> &lines)
{
    auto centre = [](const QRect &box) { return box.top() + box.height() / 2; };
    std::stable_sort(lines.begin(), lines.end(),
        [&](const ReadLine &a, const ReadLine &b) { return centre(a.line.box) < centre(b.line.box); });
    // A row: lines whose middles lie within half a line height of the first one's,
    // read left to right. A tall box (a block the engine took for one line) rows
    // with nothing.
    for (qsizetype start = 0; start < lines.size();) {
        const QRect first = lines[start].line.box;
        qsizetype end = start + 1;
        while (end < lines.size()) {
            const QRect next = lines[end].line.box;
            if (2 * std::abs(centre(next) - centre(first)) >= std::min(first.height(), next.height()))
                break;
            ++end;
        }
        std::stable_sort(lines.begin() + start, lines.begin() + end,
            [](const ReadLine &a, const ReadLine &b) { return a.line.box.left() < b.line.box.left(); });
        start = end;
    }
}

} // namespace glintmere
