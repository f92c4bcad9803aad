/*
 * Compiles a query into terms with their accepted word forms and answers the per-term questions
 * that the classifier's template asks of a haystack. Word forms are asked for first, by set
 * lookup; only a term without one leads to a scan of the tokens by beginning or ending. The
 * one-off function joins both halves for a single call. The haystack adapter holds references to
 * its token set and classifier, so both must outlive it.
 */
#include "search/TextMatchClassifier.h"

#include "library/CharacterCount.h"

#include <algorithm>

namespace glimmerdeck::search {

namespace {
constexpr qsizetype kMinimumBeginningCharacters = 4;
constexpr qsizetype kMinimumEndingCharacters = 5;
constexpr qsizetype kEndingHaystackExtraCharacters = 3;
} // namespace

bool TextMatchClassifier::Term::isFoundByBeginningOrEnding(QStringView haystackToken,
                                                           qsizetype haystackCharacters) const {
    if (characters >= kMinimumBeginningCharacters && haystackToken.startsWith(token)) return true;
    // A 5-character term needs a haystack token of at least 8 characters: "board" is found in
    // "keyboard" (8), but a 7-character token is refused whatever its ending.
    if (characters < kMinimumEndingCharacters || haystackCharacters < characters + kEndingHaystackExtraCharacters)
        return false;
    if (haystackToken.endsWith(token)) return true;
    // The plural "s" counts towards the length tested above: "keyboards" has 9 characters, and
    // without its "s" it ends with "board".
    return haystackToken.endsWith(u's') && haystackToken.chopped(1).endsWith(token);
}

TextMatchClassifier::TextMatchClassifier(QString normalizedQuery, const QStringList& queryTokens,
                                         bool requiresExactIdentifierMatch,
                                         const std::optional<QStringList>& informativeTokens)
    : m_normalizedQuery(std::move(normalizedQuery)), m_queryTokenCount(queryTokens.size()),
      m_requiresExactIdentifierMatch(requiresExactIdentifierMatch),
      m_informativeTokensGivenEmpty(informativeTokens && informativeTokens->isEmpty()) {
    // A given list replaces the query tokens even when it is empty; no terms are made then, and
    // the flag set above makes every classification noMatch.
    for (const QString& token : informativeTokens ? *informativeTokens : queryTokens) {
        Term term{token, library::characterCount(token), {token, token + u's'}};
        // "cats" is also found as "cat", while "gas", with 3 characters, is not cut to "ga".
        if (token.endsWith(u's') && term.characters >= 4) term.wordForms.append(token.chopped(1));
        m_terms.push_back(std::move(term));
    }
}

bool TokenSetHaystack::containsWordForm(std::size_t term) const {
    const auto& forms = m_classifier.terms()[term].wordForms;
    return std::any_of(forms.begin(), forms.end(), [&](const QString& form) { return m_tokens.contains(form); });
}

bool TokenSetHaystack::containsBeginningOrEnding(std::size_t term) const {
    const auto& t = m_classifier.terms()[term];
    return std::any_of(m_tokens.begin(), m_tokens.end(), [&](const QString& token) {
        return t.isFoundByBeginningOrEnding(token, library::characterCount(token));
    });
}

TextMatchType classifyTextMatch(QStringView haystackText, const QSet<QString>& haystackTokens,
                                const QString& normalizedQuery, const QStringList& queryTokens,
                                bool requiresExactIdentifierMatch, const std::optional<QStringList>& informativeTokens) {
    const TextMatchClassifier classifier(normalizedQuery, queryTokens, requiresExactIdentifierMatch, informativeTokens);
    // The temporary adapter lives until the call returns, so its references to the local
    // classifier and the caller's set stay valid throughout.
    return classifier.classify(haystackText, TokenSetHaystack(haystackTokens, classifier));
}

} // namespace glimmerdeck::search
