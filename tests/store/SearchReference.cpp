#include "SearchReference.h"

#include "StoreFixture.h"

#include "store/TextFolding.h"

#include <algorithm>

using namespace glintmere;

namespace {

// Characters that stress folding, the trigram tokenizer and UTF-8 handling: case
// pairs whose folds differ in length, precomposed and combining forms, compatibility
// forms, surrogate pairs, noncharacters, controls and the index's line separator.
const QList<QString> tricky = [] {
    QList<QString> list;
    const char32_t points[] = {
        U'a',
        U'B',
        U'z',
        U'0',
        U' ',
        U'.',
        U'-',
        U'_',
        U'%',
        U'*',
        U'"',
        U'\'',
        U'\\',
        U'(',
        U')',
        U':',
        U'^',
        U'é',
        U'É',
        U'e',
        U'E',
        U'ü',
        U'ß',
        U'ẞ',
        U'ø',
        U'Å',
        U'ﬁ',
        U'Œ',
        U'ı',
        U'İ',
        U'ǅ',
        U'ς',
        U'σ',
        U'Σ',
        U'Ω',
        U'\u2126',
        U'й',
        U'日',
        U'本',
        U'Ａ',
        U'한',
        U'\u0300',
        U'\u0301',
        U'\u0308',
        U'\u0327',
        U'\u20dd',
        U'\U0001F600',
        U'\U0001F44D',
        U'\U0001F3FD',
        U'\u200d',
        U'\U0001D400',
        U'\ufffd',
        U'\ufffe',
        U'\uffff',
        U'\u200b',
        U'\ufeff',
        U'\u200f',
        U'\0',
        U'\x1f',
        U'\t',
        U'\n',
        U'\x7f',
        U'\u00a0',
        U'\u3000',
    };
    for (const char32_t point : points)
        list << QString::fromUcs4(&point, 1);
    return list;
}();

const QStringList querySyntax = {
    "\"",
    "\"\"",
    "'",
    "''",
    "*",
    "AND",
    "OR",
    "NOT",
    "NEAR(",
    "NEAR(a b, 2)",
    ")",
    "(",
    "^",
    ":",
    "-",
    "+",
    "{",
    "}",
    "folded:",
    "slice_text_index:",
    "%",
    "_",
    "\\",
    ";",
    "--",
    "/*",
    "*/",
    "DROP TABLE slice;",
    "' OR 1=1 --",
    "\" OR \"\"=\"",
    "?1",
    ":name",
    "@x",
    "$y",
    "x MATCH y",
    "\\\"",
    "NULL",
    "rowid",
};

} // namespace

QString TextSource::trickyText(int maxLength)
{
    QString text;
    for (int n = 1 + below(maxLength); n > 0; --n)
        text += tricky[below(tricky.size())];
    return text;
}

QString TextSource::anyCodePoints(int maxLength)
{
    QString text;
    for (int n = 1 + below(maxLength); n > 0; --n) {
        char32_t point = 0;
        do {
            // Mostly the BMP, where scripts and marks live; sometimes beyond it.
            point = chance(80) ? char32_t(below(0x10000)) : char32_t(0x10000 + below(0x100000));
        } while (point >= 0xd800 && point < 0xe000);
        text += QString::fromUcs4(&point, 1);
    }
    return text;
}

QString TextSource::invalidUtf8(int maxLength)
{
    QByteArray bytes;
    const char pieces[][4]
        = {"\xc3", "\xa9", "\xe2\x82", "\xf0\x9f", "\xed\xa0\x80", "\xc0\xaf", "\xff", "\xfe", "\x80"};
    for (int n = 1 + below(maxLength); n > 0; --n) {
        if (chance(30))
            bytes += pieces[below(std::size(pieces))];
        else
            bytes += char(below(256));
    }
    return QString::fromUtf8(bytes);
}

QString TextSource::loneSurrogates(int maxLength)
{
    QString text = trickyText(maxLength);
    text.insert(
        below(int(text.size()) + 1), QChar(char16_t(chance(50) ? 0xd800 + below(0x400) : 0xdc00 + below(0x400))));
    return text;
}

QString TextSource::syntax()
{
    QString text;
    for (int n = 1 + below(4); n > 0; --n) {
        text += querySyntax[below(querySyntax.size())];
        if (chance(50))
            text += chance(50) ? QStringLiteral(" ") : trickyText(3);
    }
    return text;
}

QString TextSource::pieceOf(const QString &line)
{
    if (line.isEmpty())
        return trickyText(3);
    const int start = below(int(line.size()));
    QString piece = line.mid(start, 1 + below(chance(10) ? 200 : 12));
    if (chance(30))
        piece = chance(50) ? piece.toUpper() : piece.toLower();
    if (chance(20))
        piece = piece.normalized(chance(50) ? QString::NormalizationForm_D : QString::NormalizationForm_KC);
    if (chance(15))
        piece.insert(below(int(piece.size()) + 1), QChar(char16_t(0x0300 + below(0x70))));
    return piece;
}

QString TextSource::longText(const QStringList &lines)
{
    const int length = 1000 + below(60000);
    QString text;
    const QString unit = chance(50) && !lines.isEmpty() ? lines[below(lines.size())] : trickyText(20);
    while (text.size() < length)
        text += unit.isEmpty() ? QStringLiteral("a") : unit;
    return text;
}

QString TextSource::line()
{
    if (chance(3))
        return QString();
    static const QStringList words
        = {"Café", "menu", "RÉSUMÉ", "naïve", "Straße", "STRASSE", "file", "ﬁle", "Ωmega", "ΣΊΣΥΦΟΣ", "йога", "日本語",
            "한국어", "\U0001F600ok", "x", "ab", "say", "hello", "AND", "OR", "NEAR", "100%", "under_score", "C:\\tmp"};
    QString text;
    // A few long lines, so that long search texts can match too.
    for (int n = 1 + below(chance(5) ? 60 : 6); n > 0; --n) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += chance(70) ? words[below(words.size())] : trickyText(4);
    }
    return text;
}

QString TextSource::searchText(const QStringList &storedLines)
{
    switch (below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return pieceOf(storedLines[below(storedLines.size())]);
    case 6:
    case 7:
    case 8:
        return trickyText(6);
    case 9:
    case 10:
        return syntax();
    case 11:
    case 12:
        return invalidUtf8(12);
    case 13:
    case 14:
        return anyCodePoints(5);
    case 15:
        return loneSurrogates(5);
    case 16:
        return longText(storedLines);
    case 17:
        return QString(1 + below(3), QLatin1Char(' '));
    default:
        return trickyText(2);
    }
}

QString SearchReference::fill(Database &db, TextSource &source, int count)
{
    QList<CaptureRecord> captures;
    qint64 second = 1'765'000'000;
    int place = 0;
    for (int i = 0; i < count; ++i) {
        const bool sameSecond = source.chance(10);
        second += sameSecond ? 0 : 5 + source.below(source.chance(5) ? 40000 : 300);
        place = sameSecond ? place + 1 : 0;
        QStringList tags;
        for (int n = source.below(5); n > 0; --n)
            tags << source.line();
        captures << StoreFixture::capture(second, tags, place);
        m_storedLines += tags;
    }
    m_storedLines.removeAll(QString());
    return write(db, captures);
}

QString SearchReference::write(Database &db, const QList<CaptureRecord> &captures)
{
    const auto outcome = db.writeCaptures(captures);
    if (!outcome)
        return outcome.error();
    for (qsizetype i = 0; i < captures.size(); ++i) {
        if (!outcome->rows[i])
            return QStringLiteral("capture %1 was not written").arg(i);
        StoredCapture stored {outcome->rows[i]->id, captures[i].second, {}};
        for (const QString &tag : std::as_const(captures[i].tags))
            stored.foldedTags << foldText(tag);
        m_newestFirst << stored;
    }
    std::sort(m_newestFirst.begin(), m_newestFirst.end(),
        [](const StoredCapture &a, const StoredCapture &b) { return a.id > b.id; });
    return {};
}

namespace {

qint64 captureSecondOf(const QList<StoredCapture> &captures, qint64 id)
{
    for (const StoredCapture &capture : captures) {
        if (capture.id == id)
            return capture.second;
    }
    return -1;
}

} // namespace

QList<qint64> SearchReference::ids(const QString &text, qint64 belowId) const
{
    const QString needle = foldText(text);
    QList<qint64> ids;
    for (const StoredCapture &capture : m_newestFirst) {
        if (capture.id >= belowId)
            continue;
        bool match = text.isEmpty();
        for (const QString &tag : capture.foldedTags)
            match = match || (!needle.isEmpty() && tag.contains(needle));
        if (match)
            ids << capture.id;
    }
    return ids;
}

QHash<QDate, int> SearchReference::days(const QString &text) const
{
    QHash<QDate, int> days;
    const QList<qint64> found = ids(text);
    for (const StoredCapture &capture : m_newestFirst) {
        if (found.contains(capture.id))
            ++days[QDateTime::fromSecsSinceEpoch(capture.second).date()];
    }
    return days;
}

QString SearchReference::firstPageDiffers(const Database &db, const QString &text) const
{
    // The first page, as the window asks for it.
    const QList<qint64> expected = ids(text).mid(0, 60);
    QList<qint64> found;
    for (const SliceRow &row : db.slicesPage(text, std::nullopt, 60).value())
        found << row.id;
    if (found == expected)
        return {};
    return QStringLiteral("found %1 captures, expected %2").arg(found.size()).arg(expected.size());
}

QString SearchReference::pagingDiffers(const Database &db, const QString &text, const StoredCapture &from) const
{
    std::optional<SliceKey> after = SliceKey {from.second, from.id};
    QList<qint64> paged;
    for (;;) {
        const QList<SliceRow> page = db.slicesPage(text, after, 7).value();
        for (const SliceRow &row : page)
            paged << row.id;
        if (page.size() < 7)
            break;
        after = page.last().key();
    }
    const QList<qint64> expected = ids(text, from.id);
    if (paged == expected)
        return {};
    return QStringLiteral("paging found %1 captures, expected %2").arg(paged.size()).arg(expected.size());
}

QString SearchReference::daysDiffer(const Database &db, const QString &text) const
{
    QHash<QDate, int> found;
    for (const DayRow &day : db.daysPage(text, std::nullopt, 1000).value())
        found.insert(day.day, day.count);
    if (found == days(text))
        return {};
    return QStringLiteral("days differ");
}

QString SearchReference::timeStepsDiffer(const Database &db, const QString &text, const StoredCapture &from) const
{
    const QList<qint64> matching = ids(text); // newest first
    std::optional<qint64> expectedNext;
    for (const qint64 id : matching) {
        if (id > from.id)
            expectedNext = id;
    }
    const auto found = db.nextInTime(text, SliceKey {from.second, from.id});
    if (!found)
        return QStringLiteral("finding the next capture in time failed: %1").arg(found.error());
    const std::optional<SliceRow> &next = found.value();
    if ((next ? std::optional<qint64>(next->id) : std::nullopt) != expectedNext)
        return QStringLiteral("next capture in time is %1, expected %2")
            .arg(next ? next->id : -1)
            .arg(expectedNext.value_or(-1));

    const qint64 first = from.second - 5 * 3600;
    const qint64 end = from.second + 7 * 3600;
    QList<qint64> expectedKeys;
    for (const StoredCapture &capture : m_newestFirst) {
        if (capture.second >= first && capture.second < end && matching.contains(capture.id))
            expectedKeys.prepend(capture.id);
    }
    const auto listed = db.sliceKeys(text, first, end);
    if (!listed)
        return QStringLiteral("listing the hours around a capture failed: %1").arg(listed.error());
    QList<qint64> keys;
    for (const SliceKey &key : listed.value()) {
        if (captureSecondOf(m_newestFirst, key.id) != key.timestamp)
            return QStringLiteral("capture %1 listed at the wrong second").arg(key.id);
        keys << key.id;
    }
    if (keys == expectedKeys)
        return {};
    return QStringLiteral("the hours around a capture list %1 captures, expected %2")
        .arg(keys.size())
        .arg(expectedKeys.size());
}

QString printable(const QString &text)
{
    QString shown;
    for (const QChar c : text.left(40))
        shown += c.isPrint() && c.unicode() < 0x7f ? QString(c)
                                                   : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return text.size() > 40 ? shown + QStringLiteral("...(%1 units)").arg(text.size()) : shown;
}
