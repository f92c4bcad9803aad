/*
 * Prepares one query term for scanning, deriving the tokens and the identifier check from the same
 * normalised form.
 */
#include "search/SearchLexicalQueryContext.h"

#include "logging/PrivacyFilterService.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

namespace glimmerdeck::search {

bool requiresExactIdentifierMatch(const QString& normalizedQuery) {
    return !PrivacyFilterService::detectFindings(normalizedQuery, PrivacyFilterService::sensitiveQueryCategories()).empty();
}

SearchLexicalQueryContext makeLexicalQueryContext(const QString& term) {
    SearchLexicalQueryContext context;
    context.normalizedQuery = normalizeSearchText(term);
    // Tokens are cut from the normalised text, just as makeLexicalHaystack cuts the records'
    // tokens, so that both sides can be compared.
    context.queryTokens = tokenizeSearchText(context.normalizedQuery);
    context.requiresExactIdentifierMatch = requiresExactIdentifierMatch(context.normalizedQuery);
    context.informativeTokens = context.queryTokens;
    return context;
}

} // namespace glimmerdeck::search
