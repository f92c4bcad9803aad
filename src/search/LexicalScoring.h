#pragma once

#include "search/SearchLexicalHaystack.h"
#include "search/SearchLexicalQueryContext.h"
#include "search/TextMatchClassifier.h"
#include "search/TextMatchType.h"

#include <QString>

#include <optional>

namespace glimmerdeck::search {

// A screenshot's lexical rank: higher tiers always rank first, then higher scores. A hit has a
// score above 0.
struct LexicalScore {
    int tier = 0;
    double score = 0;
    friend bool operator==(const LexicalScore&, const LexicalScore&) = default;
};

// One row of the score table, looked up by the match of the recognised text.
struct LexicalScoreRow {
    int tier = 0;
    int tierWithDescription = 0; // replaces the tier when the descriptive text matches too
    double score = 0;
};

// The row for a recognised-text match; nothing stands for a screenshot without recognised text.
LexicalScoreRow lexicalScoreRow(std::optional<TextMatchType> ocrMatch);

// What a descriptive-text match adds to the score.
inline constexpr double kLexicalDescriptionMatchBonus = 0.5;

LexicalScore scoreLexicalRecord(const SearchLexicalQueryContext& context, const SearchLexicalHaystack& haystack);
// The same with the query compiled once, for scans over many records.
LexicalScore scoreLexicalRecord(const TextMatchClassifier& query, const SearchLexicalHaystack& haystack);

// The lexical score of one screenshot for a query (informative tokens = query tokens).
LexicalScore scoreLexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                               const std::optional<QString>& descriptiveText);

} // namespace glimmerdeck::search
