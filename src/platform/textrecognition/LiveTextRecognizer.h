#pragma once

#include "platform/textrecognition/TextRecognizer.h"

#include <memory>

namespace glimmerdeck {

// Tesseract 5 (LSTM engine, English model). A Tesseract instance is not thread-safe, so every worker
// thread gets recognisers of its own, created on first use and kept for the thread's life. Tesseract's
// OpenMP parallelism is switched off before the first instance is created: one recognition per core
// on our own workers is several times faster than OpenMP threads fighting over the same cores.
//
// Images are never shrunk (Tesseract loses most small UI text when an image is shrunk), and are read
// as dark ink on light paper in 8-bit grey (TextContrastImage), since Tesseract reads light text on dark
// backgrounds poorly and slowly. Small text is enlarged towards the line height Tesseract reads best,
// unless it lies on a character grid (CharacterGrid), which reads as well at its own size. A column of
// line numbers beside a block of lines is read again row by row, so each number stays on the line of code
// it numbers.
class LiveTextRecognizer final : public TextRecognizer {
public:
    static std::shared_ptr<LiveTextRecognizer> shared();

    TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                    const CancellationToken& token) override;

    // The grey image Tesseract is given, before any enlargement: TextContrastImage::of.
    static QImage preparedImage(const QImage& image);

    // Lines of ink below this height are read enlarged, towards readLineHeight, by at most
    // maximumEnlargement and within maximumReadPixels.
    static constexpr int smallLineHeight = 14;
    static constexpr int readLineHeight = 24;
    static constexpr double maximumEnlargement = 2.0;
    static constexpr double maximumReadPixels = 16'777'216.0;
    // How much an area of `size` whose lines of ink are `lineHeight` high is enlarged (1: not at all).
    static double enlargement(int lineHeight, QSize size);
    // How much the recogniser enlarges `area` of `grey` (preparedImage) before reading it: enlargement,
    // or 1 where the text lies on a character grid.
    static double readScale(const QImage& grey, QRect area);

    // Limits Tesseract's OpenMP runtime to a single thread on the calling thread (its limits are
    // kept per thread). Idempotent; every recognition calls it first.
    static void limitLibraryThreads();
};

} // namespace glimmerdeck
