#include "store/SaveTranscript.h"

#include "core/Console.h"
#include "store/Slice.h"

namespace glintmere {

void printSaveStarted(const MediaTime &time, const QDateTime &date)
{
    console::line(QStringLiteral("Saving screenshot"));
    console::line(QStringLiteral("Timestamp: ") + time.description());
    console::line(QStringLiteral("Converted date: ") + date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
}

void printSliceToSave(const QUrl &url, const QDateTime &timestamp, const QStringList &tags)
{
    auto slice = Slice::create();
    slice->timestamp = timestamp;
    slice->setEmptyTags();
    for (const QString &text : tags) {
        auto tag = std::make_shared<Tag>();
        tag->text = text;
        slice->addTag(std::move(tag));
    }
    auto screenshot = std::make_shared<Screenshot>();
    screenshot->uri = url;
    slice->setScreenshot(std::move(screenshot));
    const auto tagTexts = console::showsPrivateText() ? Slice::TagTexts::Shown : Slice::TagTexts::Counted;
    console::line(QStringLiteral("Slice to save is: ") + slice->debugDescription(tagTexts));
}

} // namespace glintmere
