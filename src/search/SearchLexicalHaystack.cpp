/*
 * Turns an asset's two optional texts into the normalised strings and token sets that a query is
 * scored against.
 */
#include "search/SearchLexicalHaystack.h"

#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

namespace glimmerdeck::search {

namespace {
void normalizeInto(const std::optional<QString>& text, std::optional<QString>& normalized, QSet<QString>& tokens) {
    // An absent text leaves both outputs as they were, so absence stays distinct from a present
    // but empty text, which still yields a normalised string.
    if (!text) return;
    normalized = normalizeSearchText(*text);
    forEachSearchToken(*normalized, [&](QStringView token) { tokens.insert(token.toString()); });
}
} // namespace

SearchLexicalHaystack makeLexicalHaystack(const std::optional<QString>& ocrText,
                                          const std::optional<QString>& descriptiveText) {
    SearchLexicalHaystack haystack;
    normalizeInto(ocrText, haystack.normalizedOCRText, haystack.ocrTokens);
    normalizeInto(descriptiveText, haystack.normalizedDescription, haystack.descriptionTokens);
    return haystack;
}

} // namespace glimmerdeck::search
