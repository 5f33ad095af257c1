#include "app/CaptureJson.h"

#include "store/CaptureLocations.h"

#include <QDateTime>
#include <QJsonDocument>

namespace glintmere {

namespace {

QString withoutUnpairedSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QJsonValue sanitized(const QJsonValue &value);

QJsonObject sanitized(const QJsonObject &object)
{
    QJsonObject clean;
    for (auto it = object.begin(); it != object.end(); ++it)
        clean.insert(withoutUnpairedSurrogates(it.key()), sanitized(it.value()));
    return clean;
}

QJsonValue sanitized(const QJsonValue &value)
{
    if (value.isString())
        return withoutUnpairedSurrogates(value.toString());
    if (value.isObject())
        return sanitized(value.toObject());
    if (value.isArray()) {
        QJsonArray clean;
        for (const QJsonValue &item : value.toArray())
            clean.append(sanitized(item));
        return clean;
    }
    return value;
}

void appendEscape(QByteArray &out, uint codePoint)
{
    out += "\\u" + QByteArray::number(codePoint, 16).rightJustified(4, '0');
}

// Qt escapes the C0 controls only. Outside strings a JSON text holds ASCII structure
// alone, so these byte sequences are always characters of a string: DEL, the C1
// controls (U+0080 to U+009F: C2 80 to C2 9F) and U+2028, U+2029 (E2 80 A8, A9).
QByteArray withEscapedControls(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0u;
        const auto third = i + 2 < json.size() ? static_cast<unsigned char>(json[i + 2]) : 0u;
        if (byte == 0x7f) {
            appendEscape(out, 0x7f);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            appendEscape(out, next);
            ++i;
        } else if (byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {
            appendEscape(out, third == 0xa8 ? 0x2028 : 0x2029);
            i += 2;
        } else {
            out += char(byte);
        }
    }
    return out;
}

} // namespace

QString captureTimeText(qint64 second)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(second);
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString captureFileText(const QUrl &uri)
{
    if (!uri.isLocalFile())
        return uri.toString();
    if (CaptureLocations::segmentFrameOf(uri))
        return uri.toLocalFile() + QLatin1Char('#') + uri.fragment();
    return uri.toLocalFile();
}

QJsonObject captureJson(const SliceRow &row)
{
    return {
        {QStringLiteral("id"), row.id},
        {QStringLiteral("time"), captureTimeText(row.timestamp)},
        {QStringLiteral("file"), row.uri.isEmpty() ? QJsonValue() : QJsonValue(captureFileText(row.uri))},
        {QStringLiteral("app"), row.window.isKnown() ? QJsonValue(row.window.appName()) : QJsonValue()},
        {QStringLiteral("title"), row.window.isKnown() ? QJsonValue(row.window.title) : QJsonValue()},
        {QStringLiteral("monitor"), row.monitor},
    };
}

QJsonArray linesJson(const QList<TagLine> &lines)
{
    QJsonArray array;
    for (const TagLine &line : lines) {
        QJsonValue box;
        if (line.box) {
            box = QJsonObject {
                {QStringLiteral("x"), line.box->x()},
                {QStringLiteral("y"), line.box->y()},
                {QStringLiteral("width"), line.box->width()},
                {QStringLiteral("height"), line.box->height()},
            };
        }
        array.append(QJsonObject {{QStringLiteral("text"), line.text}, {QStringLiteral("box"), box}});
    }
    return array;
}

QJsonObject dayJson(const DayRow &day)
{
    return {
        {QStringLiteral("day"), day.day.toString(Qt::ISODate)},
        {QStringLiteral("start"), captureTimeText(day.start.toSecsSinceEpoch())},
        {QStringLiteral("captures"), day.count},
        {QStringLiteral("newest"), captureJson(day.newest)},
    };
}

QByteArray jsonLine(const QJsonObject &object)
{
    return withEscapedControls(QJsonDocument(sanitized(object)).toJson(QJsonDocument::Compact));
}

} // namespace glintmere
