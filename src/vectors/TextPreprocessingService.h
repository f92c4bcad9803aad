#pragma once

#include "kit/TextPreprocessingProcessor.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace glimmerdeck {

// Prepares the texts the text-embedding model sees: a screenshot's document text from its cached
// recognised text and cached visual description, and the text embedded for a search query.
class TextPreprocessingService {
public:
    // The two caches the document text is assembled from, looked up by asset id; none when absent.
    struct Dependencies {
        std::function<QCoro::Task<std::optional<QString>>(QString assetId)> cachedRecognizedText;
        std::function<QCoro::Task<std::optional<QString>>(QString assetId)> cachedVisualDescription;
    };

    explicit TextPreprocessingService(Dependencies dependencies);

    // None when the screenshot has no text worth embedding. Never fails.
    QCoro::Task<std::optional<QString>> documentText(QString assetId);
    QCoro::Task<QString> preprocessQuery(QString query);

    TextPreprocessingProcessor& processor() { return m_processor; }

private:
    Dependencies m_dependencies;
    TextPreprocessingProcessor m_processor;
};

} // namespace glimmerdeck
