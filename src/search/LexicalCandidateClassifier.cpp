#include "search/LexicalCandidateClassifier.h"

#include "library/CharacterCount.h"
#include "search/EditDistance.h"
#include "core/ParallelChunks.h"
#include "search/SearchTokenizer.h"

#include <algorithm>
#include <cstdlib>

namespace glimmerdeck::search {

namespace {

// How far ahead the memory of a candidate's id is asked for.
constexpr std::size_t kIdLookAhead = 8;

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

TextMatchType LexicalCandidateClassifier::classifyCandidate(const Candidate& candidate, bool fuzzy,
                                                            std::optional<const QString*> knownText) const {
    if (candidate.asset) {
        // Unless the query is looked for as a phrase, an indexed candidate's tokens decide alone, and
        // its text, which costs a look-up, is needed only to skip a match that has none.
        const bool tokensDecide = !m_classifier.looksForPhrase();
        const QString* text = tokensDecide ? nullptr : (knownText ? *knownText : textOf(*candidate.assetID));
        if (!tokensDecide && !text) return TextMatchType::noMatch;
        const SearchVocabulary& vocabulary = m_index.vocabulary();
        const auto& terms = m_index.termsOf(*candidate.asset);
        const TextMatchType match = classifyOne(text, m_indexedQuery.haystack(terms), [&](auto&& visit) {
            for (const auto term : terms) visit(vocabulary.text(term), vocabulary.characterCount(term));
        }, fuzzy);
        return tokensDecide && match != TextMatchType::noMatch && !textOf(*candidate.assetID) ? TextMatchType::noMatch
                                                                                             : match;
    }
    const QString* text = (knownText ? *knownText : textOf(*candidate.assetID));
    if (!text) return TextMatchType::noMatch;
    QSet<QString> tokens;
    forEachSearchToken(*text, [&](QStringView token) { tokens.insert(token.toString()); });
    return classifyOne(text, TokenSetHaystack(tokens, m_classifier), [&](auto&& visit) {
        for (const QString& token : tokens) visit(token, library::characterCount(token));
    }, fuzzy);
}

TextMatchMap LexicalCandidateClassifier::classify(const std::vector<Candidate>& candidates,
                                                  bool allowsFuzzy,
                                                  const CancellationToken& cancellation) const {
    const bool fuzzy = !m_requiresExactIdentifierMatch && allowsFuzzy && candidates.size() <= kMaximumFuzzyCandidates;
    // An indexed candidate is decided by its tokens unless a phrase is looked for or fuzzy matching is
    // on; when no token set can match (a misspelling in an exhaustive pass), only the candidates
    // without tokens are left to classify.
    const bool indexedMayMatch = fuzzy || m_classifier.looksForPhrase() || m_indexedQuery.mayMatchSomeAsset();
    // A phrase is looked for in every candidate's text, each somewhere else in memory: the next
    // candidate's text is looked up one step ahead and its lines asked for, so that it has arrived
    // by its turn.
    const bool readsTexts = m_classifier.looksForPhrase();
    const auto textAhead = [&](const Candidate& candidate) {
        const QString* text = textOf(*candidate.assetID);
        if (text) {
            const char* bytes = reinterpret_cast<const char*>(text->constData());
            for (qsizetype offset = 0; offset < text->size() * qsizetype(sizeof(QChar)); offset += 64)
                __builtin_prefetch(bytes + offset);
        }
        return text;
    };
    // Calls `found(i, match)` for each matching candidate in [begin, end), in order; stops when cancelled.
    const auto classifyRange = [&](std::size_t begin, std::size_t end, auto&& found) {
        const QString* next = readsTexts && begin < end ? textAhead(candidates[begin]) : nullptr;
        for (std::size_t i = begin; i < end; ++i) {
            if (cancellation.isCancelled()) return;
            // The id is hashed to look up the text; ids lie all over a large library.
            if (i + kIdLookAhead < end && (indexedMayMatch || !candidates[i + kIdLookAhead].asset))
                __builtin_prefetch(candidates[i + kIdLookAhead].assetID->constData());
            const QString* text = next;
            if (readsTexts && i + 1 < end) next = textAhead(candidates[i + 1]);
            const Candidate& candidate = candidates[i];
            if (candidate.asset && !indexedMayMatch) continue;
            const TextMatchType match =
                classifyCandidate(candidate, fuzzy, readsTexts ? std::optional(text) : std::nullopt);
            if (match != TextMatchType::noMatch) found(i, match);
        }
    };
    const auto toClassify = indexedMayMatch ? candidates.size()
                                            : std::size_t(std::count_if(candidates.begin(), candidates.end(),
                                                                        [](const Candidate& c) { return !c.asset; }));
    TextMatchMap matches;
    if (toClassify < 2 * kParallelChunkSize) {
        // The map is built, sized once, after the classification, whose reads ahead then run undisturbed.
        std::vector<std::pair<std::size_t, TextMatchType>> found;
        classifyRange(0, candidates.size(), [&](std::size_t i, TextMatchType match) { found.emplace_back(i, match); });
        matches.reserve(qsizetype(found.size()));
        for (const auto& [i, match] : found) matches.insert(*candidates[i].assetID, match);
        return matches;
    }
    // A long list to classify (a common word, an exhaustive pass) is classified in chunks on several
    // threads, which also hash the ids they find, while the id is at hand; the caller adds each
    // chunk's matches in candidate order as soon as the chunk is done, so the map is the one a single
    // pass makes, and it grows while later chunks are classified.
    const std::size_t chunks = (candidates.size() + kParallelChunkSize - 1) / kParallelChunkSize;
    std::vector<std::vector<TextMatchMap::Entry>> found(chunks);
    matches.reserve(static_cast<qsizetype>(toClassify));
    runParallelChunks(
        chunks, kParallelHelpers,
        [&](std::size_t chunk) {
            // One allocation per chunk: growing on the way costs several, each of which may have to
            // sort the blocks another job freed to this thread's heap.
            found[chunk].reserve(kParallelChunkSize);
            classifyRange(chunk * kParallelChunkSize, std::min(candidates.size(), (chunk + 1) * kParallelChunkSize),
                          [&](std::size_t i, TextMatchType match) {
                              found[chunk].push_back(TextMatchMap::entry(*candidates[i].assetID, match));
                          });
        },
        [&](std::size_t chunk) {
            auto& chunkMatches = found[chunk];
            for (std::size_t i = 0; i < chunkMatches.size(); ++i) {
                if (i + kIdLookAhead < chunkMatches.size()) matches.prefetch(chunkMatches[i + kIdLookAhead].hash);
                matches.insert(std::move(chunkMatches[i]));
            }
            found[chunk] = {};
        });
    return matches;
}

TextMatchMap classifyCandidates(const QStringList& candidateIDs, bool requiresExactIdentifierMatch,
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
