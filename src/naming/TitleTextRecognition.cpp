/*
 * Recognises a screenshot's text with an accurate pass and, if that leaves no lines and the token
 * is not cancelled, a fast sparse-text pass, both filtered by the same helper.
 */
#include "naming/TitleTextRecognition.h"

namespace glimmerdeck::naming {

namespace {

// Any status other than recognized becomes an empty list, so a failed first pass leads to the
// second just as an image without text does.
QList<TextObservation> linesWithText(TextRecognitionResult result) {
    QList<TextObservation> lines;
    if (result.status != TextRecognitionResult::Status::recognized) return lines;
    for (TextObservation& observation : result.observations)
        if (!observation.candidates.isEmpty()) lines.append(std::move(observation));
    return lines;
}

} // namespace

QList<TextObservation> recognizeTitleText(const QImage& image, TextRecognizer& recognizer,
                                          const CancellationToken& token) {
    TextRecognitionOptions accurate;
    accurate.level = TextRecognitionLevel::accurate;
    QList<TextObservation> lines = linesWithText(recognizer.recognize(image, accurate, token));
    if (!lines.isEmpty() || token.isCancelled()) return lines;

    TextRecognitionOptions sparse;
    sparse.level = TextRecognitionLevel::fast;
    sparse.sparseText = true;
    return linesWithText(recognizer.recognize(image, sparse, token));
}

} // namespace glimmerdeck::naming
