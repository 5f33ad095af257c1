#include "store/Slice.h"

#include <QStringList>

namespace glintmere {

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString objectAddress(const void *object)
{
    return QStringLiteral("0x") + QString::number(quintptr(object), 16);
}

} // namespace

void Slice::setScreenshot(std::shared_ptr<Screenshot> screenshot)
{
    if (m_screenshot && m_screenshot != screenshot)
        m_screenshot->m_slice.reset();
    m_screenshot = std::move(screenshot);
    if (m_screenshot)
        m_screenshot->m_slice = weak_from_this();
}

void Slice::addTag(std::shared_ptr<Tag> tag)
{
    if (!m_tags)
        m_tags.emplace();
    tag->m_slice = weak_from_this();
    m_tags->append(std::move(tag));
}

QString Slice::debugDescription(TagTexts tagTexts) const
{
    // Modelled on the usual rendering of a stored object: class and address, entity,
    // identifier (temporary until saved), then each property; relations by address.
    const QString identifier = objectId != 0 ? QStringLiteral("x-glintmere://Glintmere/Slice/p%1").arg(objectId)
                                             : QStringLiteral("x-glintmere://Glintmere/Slice/temporary");
    const QString time = timestamp ? quoted(timestamp->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")))
                                   : QStringLiteral("nil");
    const QString screenshotText = m_screenshot
        ? QStringLiteral("<Screenshot: %1; uri = %2>")
              .arg(objectAddress(m_screenshot.get()),
                  m_screenshot->uri ? quoted(m_screenshot->uri->toString()) : QStringLiteral("nil"))
        : QStringLiteral("nil");
    QString tagsText = QStringLiteral("nil");
    if (m_tags && tagTexts == TagTexts::Counted) {
        tagsText = m_tags->size() == 1 ? QStringLiteral("(1 line)") : QStringLiteral("(%1 lines)").arg(m_tags->size());
    } else if (m_tags) {
        QStringList items;
        for (const auto &tag : *m_tags)
            items << (tag->text ? quoted(*tag->text) : QStringLiteral("nil"));
        tagsText = QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return QStringLiteral("<Slice: %1> (entity: Slice; id: %2; data: {screenshot = %3; tags = %4; timestamp = %5})")
        .arg(objectAddress(this), identifier, screenshotText, tagsText, time);
}

} // namespace glintmere
