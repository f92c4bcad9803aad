/*
 * Reads the text of an image by fitting it to the configured size, turning it into dark-on-light
 * grey and passing it to the recogniser on a shared thread pool. The public coroutines all end in
 * recognizeWithin, which packs that work into one job and submits it through performOnVisionQueue.
 * The job hands back optional text, while the reason for missing text travels in a shared status
 * cell. Cancellation is polled before submission, when the job starts, after fitting and once the
 * caller resumes, so a cancel at any of these points ends the call without text.
 */
#include "kit/OCRProcessor.h"

#include "core/AsyncKit.h"
#include "core/CpuBudget.h"
#include "kit/KitLogger.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "platform/textrecognition/TextContrastImage.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace glimmerdeck {

// The recogniser is dereferenced unchecked and from several pool threads at once, so it must be
// non-null and accept concurrent recognize calls.
OCRProcessor::OCRProcessor(Configuration configuration, std::shared_ptr<TextRecognizer> recognizer)
    : m_configuration(configuration), m_recognizer(std::move(recognizer)) {}

std::shared_ptr<TextRecognizer> OCRProcessor::defaultRecognizer() { return LiveTextRecognizer::shared(); }

// The static initialiser runs once even when threads race to the first call. The pool is never
// deleted, so process exit does not block in its destructor waiting for running recognitions.
QThreadPool* OCRProcessor::visionQueue() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool();
        p->setObjectName(QStringLiteral("com.qvx.glimmerdeck.vision-ocr"));
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // Worker threads keep their recognisers; let idle ones live long enough to be reused.
        p->setExpiryTimeout(5 * 60 * 1000);
        return p;
    }();
    return pool;
}

// The tighter of the two limits decides, and the 1.0 prevents enlargement. For 4000×3000 within
// 2000×2000 the ratios are 0.67 and 0.5, giving 2000×1500. The floor of 1 keeps very thin images
// valid: 10000×3 within 1000×1000 has scale 0.1, and its height of 0.3 would round to 0.
std::optional<QImage> OCRProcessor::scaledForRecognition(const QImage& image, int maxWidth, int maxHeight) {
    const int w = image.width();
    const int h = image.height();
    if (image.isNull() || w < 1 || h < 1) return std::nullopt;
    const double scale = std::min({double(maxHeight) / h, double(maxWidth) / w, 1.0});
    const int newWidth = std::max(1, int(std::round(scale * w)));
    const int newHeight = std::max(1, int(std::round(scale * h)));
    // The grey copy keeps what the colours told apart: dark ink on light paper, also where the screen
    // showed coloured or light-on-dark text.
    if (newWidth == w && newHeight == h) {
        QImage grey = TextContrastImage::of(image);
        if (grey.isNull()) return std::nullopt;
        return grey;
    }
    QImage fitted(newWidth, newHeight, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, so this catches running out of memory
    // before painting starts.
    if (fitted.isNull()) return std::nullopt;
    fitted.fill(Qt::white); // transparent parts of the image read as paper
    {
        // The inner block ends the painter before the picture is read below; an image should not
        // be used as a source while a painter is still active on it.
        QPainter painter(&fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, newWidth, newHeight), image);
    }
    QImage grey = TextContrastImage::of(fitted);
    if (grey.isNull()) return std::nullopt;
    return grey;
}

// An empty result can mean skipped work or work that found nothing. A caller that needs the
// difference must carry it separately, as recognizeWithin does with its status cell.
QCoro::Task<std::optional<QString>> OCRProcessor::performOnVisionQueue(QThreadPool* queue, std::function<void()> didEnqueue,
                                                                       std::function<std::optional<QString>()> work,
                                                                       CancellationToken token) {
    auto running = runOn(Executor::pool(queue), [work = std::move(work), token]() -> std::optional<QString> {
        if (token.isCancelled()) return std::nullopt;
        // Recognition is batch work: it runs below a search's computation and takes one core of the budget.
        thread_local const bool lowered = (CpuBudget::lowerCurrentThreadPriority(), true);
        (void)lowered;
        // Declared outside the try so that the lease lasts until work() has returned; inside it,
        // the core would be given back before recognition began.
        CpuBudget::Lease core;
        try {
            core = CpuBudget::shared().recognition(token);
        } catch (const CancellationError&) {
            return std::nullopt;
        }
        return work();
    });
    if (didEnqueue) didEnqueue();
    co_return co_await std::move(running);
}

std::optional<QString> OCRProcessor::recognizeText(const QImage& image, RecognitionLevel level, bool usesLanguageCorrection,
                                                   int topCandidateCount, const CancellationToken& token,
                                                   QRect region) const {
    return recognizeTextOutcome(image, level, usesLanguageCorrection, topCandidateCount, token, region).text;
}

// Blocks the calling thread until the recogniser is done. Failures are logged here, so callers
// need only look at the status.
OCRProcessor::Outcome OCRProcessor::recognizeTextOutcome(const QImage& image, RecognitionLevel level,
                                                         bool usesLanguageCorrection, int topCandidateCount,
                                                         const CancellationToken& token, QRect region) const {
    TextRecognitionOptions options;
    options.level = level;
    options.usesLanguageCorrection = usesLanguageCorrection;
    options.topCandidateCount = topCandidateCount;
    options.region = region;
    const TextRecognitionResult result = m_recognizer->recognize(image, options, token);
    switch (result.status) {
    case TextRecognitionResult::Status::failed:
        KitLogger::warning(QStringLiteral("OCRProcessor Vision request failed: ") + result.errorDescription);
        return {Outcome::Status::failed, std::nullopt};
    case TextRecognitionResult::Status::cancelled: return {Outcome::Status::cancelled, std::nullopt};
    case TextRecognitionResult::Status::recognized: break;
    }
    QStringList strings;
    for (const TextObservation& observation : result.observations) {
        // The clamp matters because mid() takes a length of -1 as "everything to the end". With a
        // count of 0 or less no candidate survives and the outcome is noText; with 3, still just
        // the best one of each observation is used.
        const QStringList top = observation.candidates.mid(0, std::max(0, topCandidateCount));
        if (!top.isEmpty()) strings.append(top.first());
    }
    if (strings.isEmpty()) return {Outcome::Status::noText, std::nullopt};
    // Observations keep the recogniser's order, so "Invoice" followed by "42" becomes "Invoice
    // 42".
    return {Outcome::Status::text, strings.join(QLatin1Char(' '))};
}

QCoro::Task<std::optional<QString>> OCRProcessor::recognize(QImage image, std::optional<bool> optimize,
                                                            CancellationToken token) const {
    const Outcome outcome = co_await recognizeWithin(std::move(image), optimize, std::nullopt, std::move(token));
    co_return outcome.text;
}

QCoro::Task<OCRProcessor::Outcome> OCRProcessor::recognizeOutcome(QImage image, std::optional<bool> optimize,
                                                                  CancellationToken token) const {
    co_return co_await recognizeWithin(std::move(image), optimize, std::nullopt, std::move(token));
}

QCoro::Task<std::optional<QString>> OCRProcessor::recognizeRegion(QImage image, std::optional<bool> optimize, QRectF region,
                                                                  CancellationToken token) const {
    // A rectangle dragged backwards is accepted: (50, 20, -30, 10) becomes (20, 20, 30, 10).
    const QRectF standard = region.normalized();
    if (standard.width() <= 0 || standard.height() <= 0) co_return std::nullopt;
    // The pixels the rectangle touches, within the image; the recogniser reads only those.
    const QRect pixels = standard.toAlignedRect() & image.rect();
    // Also covers a null image, whose rect is empty. The pixel rectangle has to be worked out
    // before the image is moved away in the next call.
    if (pixels.isEmpty()) co_return std::nullopt;
    const Outcome outcome = co_await recognizeWithin(std::move(image), optimize, pixels, std::move(token));
    co_return outcome.text;
}

// The job calls back through this, so the processor must stay alive until the returned task has
// finished.
QCoro::Task<OCRProcessor::Outcome> OCRProcessor::recognizeWithin(QImage image, std::optional<bool> optimize,
                                                                 std::optional<QRect> region,
                                                                 CancellationToken token) const {
    const Outcome cancelled{Outcome::Status::cancelled, std::nullopt};
    if (token.isCancelled()) co_return cancelled;
    const bool optimizing = optimize.value_or(m_configuration.shouldOptimizeImage);
    // The queue's work yields an optional string; the outcome's status travels beside it.
    auto status = std::make_shared<Outcome::Status>(Outcome::Status::cancelled);
    const Configuration config = m_configuration;
    // The picture is fitted and made grey on the queue as well: for a screen-sized one that is
    // milliseconds of work, and the caller is often the main thread.
    auto work = [this, image = std::move(image), optimizing, region, config, token, status]() -> std::optional<QString> {
        QImage chosen = image;
        // When fitting fails, the job goes on with the original image instead of giving up.
        if (optimizing) {
            if (auto scaled = scaledForRecognition(image, config.maxImageWidth, config.maxImageHeight))
                chosen = std::move(*scaled);
        }
        // Stays a null rectangle when no region was asked for, which equals the default argument
        // of recognizeTextOutcome.
        QRect target;
        if (region) {
            target = *region;
            // The region is in pixels of the original, so it has to shrink with the picture. From
            // 4000×2000 to 2000×1000, (101, 50, 301, 100) maps to (50.5, 25, 150.5, 50) and is
            // widened to whole pixels as (50, 25, 151, 50).
            if (chosen.size() != image.size()) {
                const double sx = double(chosen.width()) / image.width();
                const double sy = double(chosen.height()) / image.height();
                target = QRectF(region->x() * sx, region->y() * sy, region->width() * sx, region->height() * sy)
                             .toAlignedRect() &
                         chosen.rect();
                if (target.isEmpty()) {
                    *status = Outcome::Status::noText;
                    return std::nullopt;
                }
            }
        }
        // Leaves the status cell at its initial cancelled value, as does a job that
        // performOnVisionQueue skips.
        if (token.isCancelled()) return std::nullopt;
        Outcome outcome = recognizeTextOutcome(chosen, config.recognitionLevel, config.usesLanguageCorrection,
                                               config.topCandidateCount, token, target);
        *status = outcome.status;
        return outcome.text;
    };
    std::optional<QString> text = co_await performOnVisionQueue(visionQueue(), {}, std::move(work), token);
    // A cancel that arrives while the recogniser is finishing still wins, and text already read is
    // dropped. Past this point the job has ended, so the status cell can be read without a lock.
    if (token.isCancelled()) co_return cancelled;
    co_return Outcome{*status, std::move(text)};
}

} // namespace glimmerdeck
