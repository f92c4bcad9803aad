#include "assistant/CharacterPreview.h"

#include "library/CharacterCount.h"

#include <QTextBoundaryFinder>

namespace glimmerdeck::assistant {

namespace {
constexpr qsizetype previewLength = 150;
constexpr QLatin1StringView ellipsis("...");
} // namespace

QString leadingCharacters(QStringView text, qsizetype count) {
    if (library::hasOneCodeUnitPerCharacter(text)) return text.left(count).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end).toString();
}

QString ocrPreview(QStringView text) {
    // Counting stops early: only whether the text exceeds the preview matters.
    const QString head = leadingCharacters(text, previewLength);
    if (head.size() == text.size()) return head;
    return leadingCharacters(head, previewLength - ellipsis.size()) + ellipsis;
}

} // namespace glimmerdeck::assistant
