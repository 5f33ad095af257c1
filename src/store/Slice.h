#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace glintmere {

class Slice;

// Where the JPEG image of one capture lies on disk; the bytes are never stored.
class Screenshot
{
public:
    std::optional<QUrl> uri;
    // Filled by the store when the owning slice is saved or read back.
    std::shared_ptr<Slice> slice() const { return m_slice.lock(); }

private:
    friend class Slice;
    std::weak_ptr<Slice> m_slice;
};

// One line of text recognised in a capture.
class Tag
{
public:
    std::optional<QString> text;
    std::shared_ptr<Slice> slice() const { return m_slice.lock(); }

private:
    friend class Slice;
    std::weak_ptr<Slice> m_slice;
};

// One capture moment. Every property reads as absent until set; the object's
// identity (its address, and `objectId` once stored) keys lists of slices.
class Slice : public std::enable_shared_from_this<Slice>
{
public:
    static std::shared_ptr<Slice> create() { return std::shared_ptr<Slice>(new Slice); }

    // Row id in the store; 0 while the slice is not yet saved.
    qint64 objectId = 0;
    std::optional<QDateTime> timestamp;

    std::shared_ptr<Screenshot> screenshot() const { return m_screenshot; }
    // Sets the to-one relationship and its inverse.
    void setScreenshot(std::shared_ptr<Screenshot> screenshot);

    // Absent until a tag is added or the slice is read from the store.
    const std::optional<QList<std::shared_ptr<Tag>>> &tags() const { return m_tags; }
    // Adds one tag to the to-many relationship and sets its inverse.
    void addTag(std::shared_ptr<Tag> tag);
    // Marks the tag set as present and empty (a capture without recognised text).
    void setEmptyTags() { m_tags.emplace(); }

    // The store's rendering of the object: class, identifier and property values.
    // Counted: the tags appear as "(N lines)", for output that may outlive the capture.
    enum class TagTexts { Shown, Counted };
    QString debugDescription(TagTexts tagTexts = TagTexts::Shown) const;

private:
    Slice() = default;
    std::shared_ptr<Screenshot> m_screenshot;
    std::optional<QList<std::shared_ptr<Tag>>> m_tags;
};

using SlicePtr = std::shared_ptr<Slice>;

} // namespace glintmere
