#pragma once

#include "core/CancellationToken.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {

// Text recognition as the processors expect it of the platform: one image in, a list of text
// observations (one per recognised line, in reading order) out.
enum class TextRecognitionLevel { accurate = 0, fast = 1 };

struct TextRecognitionOptions {
    TextRecognitionLevel level = TextRecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    int topCandidateCount = 1;
    // Pixel rectangle of the image to read (origin top left); empty means the whole image.
    QRect region;
    // Looks for as much text as it can find, in no particular order, instead of analysing the page's
    // layout (Tesseract's sparse-text mode): finds scattered labels that the layout analysis drops.
    bool sparseText = false;
    // When set, called on the recognising thread each time the recogniser checks for cancellation,
    // with how far it got (0..100); a cancellation made here stops the recognition at that check.
    std::function<void(int progressPercent)> progressObserver;
};

struct TextObservation {
    QStringList candidates; // best first; may be empty
    QRect boundingBox;      // the line's pixels in the image read (origin top left)
};

struct TextRecognitionResult {
    enum class Status { recognized, cancelled, failed };
    Status status = Status::recognized;
    QList<TextObservation> observations;
    QString errorDescription; // set when failed
    int progressPercent = 0;  // how far the recogniser got (100 when it read the whole image)

    static TextRecognitionResult failure(QString description) {
        return {Status::failed, {}, std::move(description), 0};
    }
    static TextRecognitionResult cancellation(int progressPercent = 0) {
        return {Status::cancelled, {}, {}, progressPercent};
    }
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // Synchronous and CPU-heavy: call it from a worker thread. Safe to call from several threads at
    // once. Returns promptly with `cancelled` once `token` is cancelled, also mid-recognition.
    virtual TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                            const CancellationToken& token) = 0;
};

// Mean grey level (0..255) of an image within `area` (the whole image when empty); 255 for no pixels.
double meanGreyLevel(const QImage& image, QRect area = {});

} // namespace glimmerdeck
