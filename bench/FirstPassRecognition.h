#pragma once

#include "analysis/OCRService.h"
#include "kit/OCRProcessor.h"

#include <QImage>
#include <QString>

namespace glimmerdeck::bench {

// What the text-recognition service's first pass does with a loaded screenshot, run synchronously on
// the calling worker thread: the grey copy within the configured box, then one recognition with this
// thread's recogniser.
inline QString recognizeFirstPass(const QImage& image) {
    static const OCRProcessor processor(OCRService::processorConfiguration());
    const auto& config = processor.configuration();
    const auto grey = OCRProcessor::scaledForRecognition(image, config.maxImageWidth, config.maxImageHeight);
    return processor
        .recognizeText(grey.value_or(image), config.recognitionLevel, config.usesLanguageCorrection,
                       config.topCandidateCount, {})
        .value_or(QString());
}

} // namespace glimmerdeck::bench
