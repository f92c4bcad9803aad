#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace glimmerdeck {

// Turns recognised screen text and visual descriptions into the document text the text-embedding
// model sees, and a search query into the instructed query text. Lengths are counted in
// user-perceived characters (grapheme clusters). Thread-safe: the language cache is the only state.
class TextPreprocessingProcessor {
public:
    struct DocumentTextStatistics {
        int ocrLength = 0;
        int descriptionLength = 0;
        int documentLength = 0; // 0 when no document text was prepared
    };

    // The instruction put before every query: the text-embedding model contract's (98 characters).
    static const QString& queryInstruction();

    TextPreprocessingProcessor() = default;

    std::optional<QString> prepareDocumentText(const QString& ocrText, const QString& visualDescription);
    QString prepareQuery(const QString& query);
    static QString cleanOCRText(const QString& text);
    static QString prepareDescriptionText(const QString& text);
    static QString normalizeText(const QString& text);
    double qualityScore(const QString& text);
    DocumentTextStatistics documentTextStatistics(const QString& ocrText, const QString& visualDescription);
    std::optional<QString> detectLanguage(const QString& text);

    static QString truncateText(const QString& text, int maxLength);

    static int characterCount(const QString& text);
    // The first `count` user-perceived characters of `text`.
    static QString characterPrefix(const QString& text, int count);

    std::size_t languageCacheCount() const;

private:
    std::optional<QString> detectLanguageLocked(const QString& text);
    double qualityScoreLocked(const QString& text);

    mutable std::mutex m_mutex;
    QHash<QString, std::optional<QString>> m_languageCache;
};

} // namespace glimmerdeck
