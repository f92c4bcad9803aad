#include "assistant/CharacterPreview.h"

#include "library/CharacterCount.h"

namespace glimmerdeck::assistant {

namespace {
constexpr qsizetype previewLength = 150;
constexpr QLatin1StringView ellipsis("...");
} // namespace

QString ocrPreview(QStringView text) {
    // Counting stops early: only whether the text exceeds the preview matters.
    const QStringView head = library::leadingCharacters(text, previewLength);
    if (head.size() == text.size()) return head.toString();
    return library::leadingCharacters(head, previewLength - ellipsis.size()).toString() + ellipsis;
}

} // namespace glimmerdeck::assistant
