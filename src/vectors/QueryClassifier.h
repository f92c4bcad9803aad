#pragma once

#include "vectors/SpellChecker.h"
#include "vectors/WordTagger.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck {

enum class QueryType { hybrid, textual, visual };
QString queryTypeName(QueryType type);

struct QueryClassification {
    QueryType type = QueryType::hybrid;
    float visualWeight = 0.5f;
    float textualWeight = 0.5f;
    float confidence = 0.5f;
    bool operator==(const QueryClassification&) const = default;
};

enum class CrossModalFollowOnDecision { run, skipLowSignal, skipAbundantMatches };

// How much a search query leans on what screenshots look like versus the text they contain, from
// fixed heuristics over the words, a word tagger, an English spelling checker and six patterns.
// Calls are serialised (a lock; nothing waits while holding it).
class QueryClassifier {
public:
    static constexpr int kClassificationCacheLimit = 64;
    static constexpr int kCommonWordCacheLimit = 2047;

    // The process-wide classifier over the built-in tagger and the system's en_US dictionary.
    static QueryClassifier& shared();

    QueryClassifier(std::shared_ptr<WordTagger> tagger, std::shared_ptr<SpellChecker> spellChecker);

    QueryClassification classify(const QString& query);
    CrossModalFollowOnDecision crossModalFollowOnDecision(const QString& query, int strongMatchCount);
    bool isUsableForCrossModal(const QString& query);
    // `word` is one lower-case word.
    bool isDictionaryWord(const QString& word);

    // The three scorers, each adding to the visual and textual raw scores.
    void scoreWordsAndPunctuation(const QString& query, float& visual, float& textual);
    void scoreLexicalClasses(const QString& query, float& visual, float& textual);
    void scoreSymbolsAndPatterns(const QString& query, float& visual, float& textual);

    // The query texts cached, least recently used first.
    QStringList cachedQueries() const;

private:
    QueryClassification classifyLocked(const QString& query);
    bool usableLocked(const QString& text);
    bool dictionaryWordLocked(const QString& word);
    const std::vector<QRegularExpression>& textualPatterns();

    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<WordTagger> m_tagger;
    std::shared_ptr<SpellChecker> m_spellChecker;
    QHash<QString, QueryClassification> m_classificationCache;
    QStringList m_classificationCacheOrder;
    QHash<QString, bool> m_commonWordCache;
    std::optional<std::vector<QRegularExpression>> m_textualPatterns;
};

} // namespace glimmerdeck
