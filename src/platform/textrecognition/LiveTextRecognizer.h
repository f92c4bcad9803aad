#pragma once

#include "platform/textrecognition/TextRecognizer.h"

#include <memory>

namespace glimmerdeck {

// Tesseract 5 (LSTM engine, English model). A Tesseract instance is not thread-safe, so every worker
// thread gets recognisers of its own, created on first use and kept for the thread's life. Tesseract's
// OpenMP parallelism is switched off before the first instance is created: one recognition per core
// on our own workers is several times faster than OpenMP threads fighting over the same cores.
//
// Images are read at their native resolution in 8-bit grey (Tesseract loses most small UI text when
// an image is shrunk); an image whose mean grey level is dark is inverted first, since Tesseract
// reads light text on dark backgrounds poorly and slowly. A column of line numbers beside a block of
// lines is read again row by row, so each number stays on the line of code it numbers.
class LiveTextRecognizer final : public TextRecognizer {
public:
    static std::shared_ptr<LiveTextRecognizer> shared();

    TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                    const CancellationToken& token) override;

    // Mean grey level below which an image is inverted before recognition.
    static constexpr double darkMeanThreshold = 128.0;

    // The grey image Tesseract is given: 8-bit grey, inverted when the area to read is dark.
    static QImage preparedImage(const QImage& image, QRect area = {});

    // Limits Tesseract's OpenMP runtime to a single thread on the calling thread (its limits are
    // kept per thread). Idempotent; every recognition calls it first.
    static void limitLibraryThreads();
};

} // namespace glimmerdeck
