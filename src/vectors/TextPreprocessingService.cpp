/*
 * Collects the inputs for text preparation and leaves the text rules to the processor. A document
 * is built from two optional cache lookups awaited in turn, with an empty string standing in for a
 * missing one; a query goes straight to the processor.
 */
#include "vectors/TextPreprocessingService.h"

#include "logging/AppLogger.h"

namespace glimmerdeck {

TextPreprocessingService::TextPreprocessingService(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

QCoro::Task<std::optional<QString>> TextPreprocessingService::documentText(QString assetId) {
    std::optional<QString> recognized;
    std::optional<QString> description;
    // One try covers both lookups: if the first throws, the second is skipped, while a throw from
    // the second keeps the recognised text already found.
    try {
        if (m_dependencies.cachedRecognizedText) recognized = co_await m_dependencies.cachedRecognizedText(assetId);
        if (m_dependencies.cachedVisualDescription) description = co_await m_dependencies.cachedVisualDescription(assetId);
    } catch (const std::exception&) {
        // A cache that cannot answer counts as holding nothing; the lookups themselves never fail.
    }
    co_return m_processor.prepareDocumentText(recognized.value_or(QString()), description.value_or(QString()));
}

QCoro::Task<QString> TextPreprocessingService::preprocessQuery(QString query) {
    QString prepared = m_processor.prepareQuery(query);
    // Only the lengths are logged, which keeps the query's words out of the log.
    AppLogger::info(QStringLiteral("Preprocessed search query: inputLength=%1 -> outputLength=%2")
                        .arg(TextPreprocessingProcessor::characterCount(query))
                        .arg(TextPreprocessingProcessor::characterCount(prepared)),
                    LoggingConfig::Category::appLifecycle);
    co_return prepared;
}

} // namespace glimmerdeck
