#include "search/LexicalCandidateClassifier.h"

#include "library/CharacterCount.h"
#include "search/EditDistance.h"
#include "search/ParallelChunks.h"
#include "search/SearchTokenizer.h"

#include <algorithm>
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
TextMatchType LexicalCandidateClassifier::classifyOne(const QString* text, const Haystack& haystack,
                                                      ForEachToken&& forEachToken, bool fuzzy) const {
    const TextMatchType match = text ? m_classifier.classify(*text, haystack) : m_classifier.classifyTokens(haystack);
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

const QString* LexicalCandidateClassifier::textOf(const QString& assetID) const {
    const auto text = m_ocrTexts.constFind(assetID);
    return text == m_ocrTexts.cend() || text->isEmpty() ? nullptr : &*text;
}

TextMatchType LexicalCandidateClassifier::classifyCandidate(const Candidate& candidate, bool fuzzy) const {
    if (candidate.asset) {
        // Unless the query is looked for as a phrase, an indexed candidate's tokens decide alone, and
        // its text, which costs a look-up, is needed only to skip a match that has none.
        const bool tokensDecide = !m_classifier.looksForPhrase();
        const QString* text = tokensDecide ? nullptr : textOf(*candidate.assetID);
        if (!tokensDecide && !text) return TextMatchType::noMatch;
        const SearchVocabulary& vocabulary = m_index.vocabulary();
        const auto& terms = m_index.termsOf(*candidate.asset);
        const TextMatchType match = classifyOne(text, m_indexedQuery.haystack(terms), [&](auto&& visit) {
            for (const auto term : terms) visit(vocabulary.text(term), vocabulary.characterCount(term));
        }, fuzzy);
        return tokensDecide && match != TextMatchType::noMatch && !textOf(*candidate.assetID) ? TextMatchType::noMatch
                                                                                             : match;
    }
    const QString* text = textOf(*candidate.assetID);
    if (!text) return TextMatchType::noMatch;
    QSet<QString> tokens;
    forEachSearchToken(*text, [&](QStringView token) { tokens.insert(token.toString()); });
    return classifyOne(text, TokenSetHaystack(tokens, m_classifier), [&](auto&& visit) {
        for (const QString& token : tokens) visit(token, library::characterCount(token));
    }, fuzzy);
}

QHash<QString, TextMatchType> LexicalCandidateClassifier::classify(const std::vector<Candidate>& candidates,
                                                                   bool allowsFuzzy,
                                                                   const CancellationToken& cancellation) const {
    const bool fuzzy = !m_requiresExactIdentifierMatch && allowsFuzzy && candidates.size() <= kMaximumFuzzyCandidates;
    // An indexed candidate is decided by its tokens unless a phrase is looked for or fuzzy matching is
    // on; when no token set can match (a misspelling in an exhaustive pass), only the candidates
    // without tokens are left to classify.
    const bool indexedMayMatch = fuzzy || m_classifier.looksForPhrase() || m_indexedQuery.mayMatchSomeAsset();
    const auto decide = [&](const Candidate& candidate) {
        return candidate.asset && !indexedMayMatch ? TextMatchType::noMatch : classifyCandidate(candidate, fuzzy);
    };
    QHash<QString, TextMatchType> matches;
    if (candidates.size() < 2 * kParallelChunkSize) {
        for (const Candidate& candidate : candidates) {
            if (cancellation.isCancelled()) break;
            if (const TextMatchType match = decide(candidate); match != TextMatchType::noMatch)
                matches.insert(*candidate.assetID, match);
        }
        return matches;
    }
    // A large candidate list (a common word, an exhaustive pass) is classified in chunks on several
    // threads; the caller adds each chunk's matches in candidate order as soon as the chunk is done,
    // so the map is the one a single pass makes, and it grows while later chunks are classified.
    const std::size_t chunks = (candidates.size() + kParallelChunkSize - 1) / kParallelChunkSize;
    std::vector<std::vector<std::pair<const QString*, TextMatchType>>> found(chunks);
    matches.reserve(static_cast<qsizetype>(candidates.size()));
    runParallelChunks(
        chunks, kParallelHelpers,
        [&](std::size_t chunk) {
            const std::size_t end = std::min(candidates.size(), (chunk + 1) * kParallelChunkSize);
            for (std::size_t i = chunk * kParallelChunkSize; i < end; ++i) {
                if (cancellation.isCancelled()) return;
                if (const TextMatchType match = decide(candidates[i]); match != TextMatchType::noMatch)
                    found[chunk].emplace_back(candidates[i].assetID, match);
            }
        },
        [&](std::size_t chunk) {
            for (const auto& [id, match] : found[chunk]) matches.insert(*id, match);
            found[chunk] = {};
        });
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
