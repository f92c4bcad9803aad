/*
 * Turns the matches of a screenshot's recognised and descriptive texts into a tier and a score.
 * The recognised text picks a row of fixed values; a descriptive match then adds a fixed bonus and
 * swaps in the row's second tier. The other overloads compile the query, and the last one prepares
 * the texts too, before ending in that one calculation.
 */
#include "search/LexicalScoring.h"

namespace glimmerdeck::search {

LexicalScoreRow lexicalScoreRow(std::optional<TextMatchType> ocrMatch) {
    switch (ocrMatch.value_or(TextMatchType::noMatch)) {
    case TextMatchType::exact:
        return {6, 6, 1.5};
    case TextMatchType::partial:
        return {5, 5, 1.1};
    case TextMatchType::prefix:
        return {3, 3, 0.45};
    // Fuzzy earns no more than no match or absent text: score 0, so that only a descriptive match
    // makes it a hit, at tier 2 with 0.5.
    case TextMatchType::fuzzy:
    case TextMatchType::noMatch:
        break;
    }
    return {0, 2, 0.0};
}

LexicalScore scoreLexicalRecord(const TextMatchClassifier& query, const SearchLexicalHaystack& haystack) {
    if (query.normalizedQuery().isEmpty()) return {};
    std::optional<TextMatchType> ocrMatch;
    if (haystack.normalizedOCRText)
        ocrMatch = query.classify(*haystack.normalizedOCRText, TokenSetHaystack(haystack.ocrTokens, query));
    const LexicalScoreRow row = lexicalScoreRow(ocrMatch);
    LexicalScore result{row.tier, row.score};
    if (haystack.normalizedDescription) {
        const TextMatchType descriptionMatch =
            query.classify(*haystack.normalizedDescription, TokenSetHaystack(haystack.descriptionTokens, query));
        if (descriptionMatch != TextMatchType::noMatch && descriptionMatch != TextMatchType::fuzzy) {
            // An exact match goes from 1.5 to 2.0 and a prefix match from 0.45 to 0.95, both
            // keeping their tier.
            result.score += kLexicalDescriptionMatchBonus;
            result.tier = row.tierWithDescription;
        }
    }
    return result;
}

LexicalScore scoreLexicalRecord(const SearchLexicalQueryContext& context, const SearchLexicalHaystack& haystack) {
    const TextMatchClassifier query(context.normalizedQuery, context.queryTokens, context.requiresExactIdentifierMatch,
                                    context.informativeTokens);
    return scoreLexicalRecord(query, haystack);
}

LexicalScore scoreLexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                               const std::optional<QString>& descriptiveText) {
    return scoreLexicalRecord(makeLexicalQueryContext(query), makeLexicalHaystack(ocrText, descriptiveText));
}

} // namespace glimmerdeck::search
