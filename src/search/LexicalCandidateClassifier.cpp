#include "search/LexicalCandidateClassifier.h"

#include "library/CharacterCount.h"
#include "search/EditDistance.h"
#include "search/SearchTokenizer.h"

#include <cstdlib>

namespace glimmerdeck::search {

namespace {

// Whether an informative token and a haystack token are near enough: one begins the other (the
// haystack token long enough when it is the shorter), or few edits apart for their length.
bool isFuzzyTokenMatch(const TextMatchClassifier::Term& informative, QStringView haystackToken,
                       qsizetype haystackCharacters) {
    if (haystackToken.startsWith(informative.token)) return true;
    const qsizetype minimumBeginning = informative.characters <= 3 ? 3 : informative.characters - 1;
    if (QStringView(informative.token).startsWith(haystackToken) && haystackCharacters >= minimumBeginning) return true;
    const qsizetype shorter = std::min(informative.characters, haystackCharacters);
    const qsizetype allowedEdits = shorter <= 2 ? 1 : shorter / 3;
    // The distance is at least the difference in length.
    if (std::abs(informative.characters - haystackCharacters) > allowedEdits) return false;
    return editDistance(haystackToken, informative.token) <= allowedEdits;
}

} // namespace

LexicalCandidateClassifier::LexicalCandidateClassifier(const SearchTokenIndex& index,
                                                       const QHash<QString, QString>& ocrTexts,
                                                       const QString& normalizedQuery, const QStringList& queryTokens,
                                                       const QStringList& informativeTokens,
                                                       bool requiresExactIdentifierMatch)
    : m_index(index), m_ocrTexts(ocrTexts), m_requiresExactIdentifierMatch(requiresExactIdentifierMatch),
      m_classifier(normalizedQuery, queryTokens, requiresExactIdentifierMatch, informativeTokens),
      m_indexedQuery(m_classifier, index) {}

template <typename Haystack, typename ForEachToken>
TextMatchType LexicalCandidateClassifier::classifyOne(QStringView text, const Haystack& haystack,
                                                      ForEachToken&& forEachToken, bool fuzzy) const {
    const TextMatchType match = m_classifier.classify(text, haystack);
    if (match != TextMatchType::noMatch || !fuzzy) return match;
    const auto& terms = m_classifier.terms();
    if (terms.empty()) return match;
    std::size_t matched = 0;
    for (const auto& term : terms) {
        bool found = false;
        forEachToken([&](QStringView token, qsizetype characters) {
            found = found || isFuzzyTokenMatch(term, token, characters);
        });
        if (found) ++matched;
        else if (terms.size() < 4) return match; // below 4 tokens every one must match
    }
    // From 4 tokens on, three quarters must match.
    return matched * 4 >= terms.size() * 3 ? TextMatchType::fuzzy : match;
}

QHash<QString, TextMatchType> LexicalCandidateClassifier::classify(const std::vector<Candidate>& candidates,
                                                                   bool allowsFuzzy,
                                                                   const CancellationToken& cancellation) const {
    const bool fuzzy = !m_requiresExactIdentifierMatch && allowsFuzzy && candidates.size() <= kMaximumFuzzyCandidates;
    const SearchVocabulary& vocabulary = m_index.vocabulary();
    QHash<QString, TextMatchType> matches;
    for (const Candidate& candidate : candidates) {
        if (cancellation.isCancelled()) break;
        const auto text = m_ocrTexts.constFind(*candidate.assetID);
        if (text == m_ocrTexts.cend() || text->isEmpty()) continue;
        TextMatchType match;
        if (candidate.asset) {
            const auto& terms = m_index.termsOf(*candidate.asset);
            match = classifyOne(*text, m_indexedQuery.haystack(terms), [&](auto&& visit) {
                for (const auto term : terms) visit(vocabulary.text(term), vocabulary.characterCount(term));
            }, fuzzy);
        } else {
            QSet<QString> tokens;
            forEachSearchToken(*text, [&](QStringView token) { tokens.insert(token.toString()); });
            match = classifyOne(*text, TokenSetHaystack(tokens, m_classifier), [&](auto&& visit) {
                for (const QString& token : tokens) visit(token, library::characterCount(token));
            }, fuzzy);
        }
        if (match != TextMatchType::noMatch) matches.insert(*candidate.assetID, match);
    }
    return matches;
}

QHash<QString, TextMatchType> classifyCandidates(const QStringList& candidateIDs, bool requiresExactIdentifierMatch,
                                                 bool allowsFuzzy, const QHash<QString, QString>& ocrTexts,
                                                 const SearchTokenIndex& assetTokens, const QString& normalizedQuery,
                                                 const QStringList& queryTokens, const QStringList& informativeTokens,
                                                 const CancellationToken& cancellation) {
    const LexicalCandidateClassifier classifier(assetTokens, ocrTexts, normalizedQuery, queryTokens, informativeTokens,
                                                requiresExactIdentifierMatch);
    std::vector<LexicalCandidateClassifier::Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(candidateIDs.size()));
    for (const QString& id : candidateIDs) candidates.push_back(classifier.candidate(id));
    return classifier.classify(candidates, allowsFuzzy, cancellation);
}

} // namespace glimmerdeck::search
