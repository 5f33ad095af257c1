#pragma once

#include "recognition/TextRecognizer.h"

namespace glintmere {

// A recognizer without a model, for tests and for runs that need no real text: every
// run of rows holding ink (pixels whose brightness stands apart from the top left
// corner's) is a line, split into words at gaps of half the line's height or more.
// A word reads as "w" and a hash of its ink's shape, so equal marks read equal
// wherever they stand and a changed mark reads differently. Instant, deterministic,
// and blind to the layout asked for.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    static Expected<std::unique_ptr<TextRecognizer>> load(const QString &languages);
    Expected<QList<ReadLine>> read(Pix *picture, LayoutHint layout) override;
};

} // namespace glintmere
