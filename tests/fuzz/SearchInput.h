#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// How the search target reads its bytes: the first byte chooses what runs, the rest
// is the search text, as UTF-8 (as typed or pasted; invalid sequences decode to
// U+FFFD) or as raw UTF-16, which also carries lone surrogates.
namespace searchInput {

enum Flags : std::uint8_t {
    utf16 = 1, // the text is UTF-16, little-endian
    paging = 2, // also page through the results in small pages
    days = 4, // also run the gallery's per-day search
};

inline QString text(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return {};
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    if (data[0] & utf16)
        return QString(reinterpret_cast<const QChar *>(QByteArray(bytes, length).constData()), length / 2);
    return QString::fromUtf8(bytes, length);
}

inline QByteArray encode(const QString &text, std::uint8_t flags)
{
    // UTF-8 where it keeps the text, so that dictionary words and mutations stay readable.
    const bool asUtf8 = QString::fromUtf8(text.toUtf8()) == text;
    const std::uint8_t first = asUtf8 ? std::uint8_t(flags & ~utf16) : std::uint8_t(flags | utf16);
    QByteArray bytes(1, char(first));
    if (asUtf8)
        return bytes + text.toUtf8();
    return bytes + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace searchInput
