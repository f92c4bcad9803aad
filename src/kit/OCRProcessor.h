#pragma once

#include "core/CancellationToken.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace glimmerdeck {

// Turns one image into one line of recognised text. Holds only its configuration, so one instance
// serves any number of concurrent callers; it does not limit concurrency itself. Recognition runs
// on the process-wide recognition pool; a cancelled call always yields no text.
class OCRProcessor {
public:
    using RecognitionLevel = TextRecognitionLevel;

    struct Configuration {
        RecognitionLevel recognitionLevel = RecognitionLevel::accurate;
        bool usesLanguageCorrection = true;
        int topCandidateCount = 1;
        bool shouldOptimizeImage = true;
        int maxImageWidth = 0;
        int maxImageHeight = 0;
    };

    // What one recognition came to. `recognize` reports only the text; callers that must tell "the
    // image holds no text" from "nothing was read" use `recognizeOutcome`.
    struct Outcome {
        enum class Status { text, noText, cancelled, failed };
        Status status = Status::noText;
        std::optional<QString> text; // set with `text`
    };

    explicit OCRProcessor(Configuration configuration,
                          std::shared_ptr<TextRecognizer> recognizer = defaultRecognizer());

    const Configuration& configuration() const { return m_configuration; }

    // The recognised text, or nothing when cancelled, when the image held no text or recognition
    // failed. `optimize` absent means the configuration's shouldOptimizeImage.
    QCoro::Task<std::optional<QString>> recognize(QImage image, std::optional<bool> optimize = std::nullopt,
                                                  CancellationToken token = {}) const;

    QCoro::Task<Outcome> recognizeOutcome(QImage image, std::optional<bool> optimize = std::nullopt,
                                          CancellationToken token = {}) const;

    // Text of one rectangle of the image (pixel coordinates, origin top left); same result rules.
    QCoro::Task<std::optional<QString>> recognizeRegion(QImage image, std::optional<bool> optimize, QRectF region,
                                                        CancellationToken token = {}) const;

    // The 8-bit grey copy of the image fitted into maxWidth × maxHeight (never enlarged), as dark ink on
    // light paper (TextContrastImage), or nothing.
    static std::optional<QImage> scaledForRecognition(const QImage& image, int maxWidth, int maxHeight);

    // The synchronous recognition request; runs on the recognition pool.
    std::optional<QString> recognizeText(const QImage& image, RecognitionLevel level, bool usesLanguageCorrection,
                                         int topCandidateCount, const CancellationToken& token,
                                         QRect region = {}) const;
    Outcome recognizeTextOutcome(const QImage& image, RecognitionLevel level, bool usesLanguageCorrection,
                                 int topCandidateCount, const CancellationToken& token, QRect region = {}) const;

    // Runs `work` on `queue` and resumes the caller with its result; the work is skipped (no text)
    // when `token` is cancelled before the queue reaches it. `didEnqueue` runs right after submission.
    static QCoro::Task<std::optional<QString>> performOnVisionQueue(QThreadPool* queue, std::function<void()> didEnqueue,
                                                                    std::function<std::optional<QString>()> work,
                                                                    CancellationToken token);

    // The process-wide recognition pool ("com.qvx.glimmerdeck.vision-ocr"): one thread per core.
    static QThreadPool* visionQueue();
    static std::shared_ptr<TextRecognizer> defaultRecognizer();

private:
    QCoro::Task<Outcome> recognizeWithin(QImage image, std::optional<bool> optimize, std::optional<QRect> region,
                                         CancellationToken token) const;

    Configuration m_configuration;
    std::shared_ptr<TextRecognizer> m_recognizer;
};

} // namespace glimmerdeck
