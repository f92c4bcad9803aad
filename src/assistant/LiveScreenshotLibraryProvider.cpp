/*
 * Answers library queries by running short lambdas on the main thread and awaiting their results;
 * filtering and conversion of those results follow in the coroutine. The lambdas hold copies of
 * the arguments but reach the library and the search engine through `this`, so the provider must
 * stay alive until a pending call finishes. The gated semantic search builds on two other methods,
 * one for the query's significant words and one for each hit's texts. Text matching is separate:
 * it uses no member state and makes no hop.
 */
#include "assistant/LiveScreenshotLibraryProvider.h"

#include "core/AsyncKit.h"
#include "logging/AppLogger.h"
#include "search/SearchEngine.h"
#include "search/SearchLexicalQueryContext.h"
#include "search/SearchStopWords.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"
#include "search/TextMatchClassifier.h"
#include "sources/ScreenshotLibrary.h"
#include "sources/ScreenshotLibraryProviding.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace glimmerdeck::assistant {

namespace {

library::ScreenshotSourceSet setOf(const QList<library::ScreenshotSource>& sources) {
    library::ScreenshotSourceSet set;
    set.reserve(std::size_t(sources.size()));
    for (const library::ScreenshotSource& source : sources) set.append(source);
    return set;
}

QList<library::ScreenshotSource> listOf(const library::ScreenshotSourceSet& set) { return {set.begin(), set.end()}; }

// Applies normalisation and tokenising to the text before comparing it with a query context. A
// missing text is no match. The tokens go into a set, so repeated words count once.
search::TextMatchType classify(const search::SearchLexicalQueryContext& query, const std::optional<QString>& text) {
    if (!text) return search::TextMatchType::noMatch;
    const QString normalized = search::normalizeSearchText(*text);
    const QStringList tokens = search::tokenizeSearchText(normalized);
    return search::classifyTextMatch(normalized, QSet<QString>(tokens.cbegin(), tokens.cend()), query.normalizedQuery,
                                     query.queryTokens, query.requiresExactIdentifierMatch, query.informativeTokens);
}

} // namespace

QCoro::Task<sources::LibrarySnapshot> LiveScreenshotLibraryProvider::snapshot() {
    auto read = runOn(Executor::mainThread(), [this] { return m_library.librarySnapshot(); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<library::ScreenshotSource>> LiveScreenshotLibraryProvider::allSources() {
    auto read = runOn(Executor::mainThread(), [this] { return listOf(m_screenshots.assets()); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<library::ScreenshotSource>> LiveScreenshotLibraryProvider::sources(QStringList assetIds) {
    auto read = runOn(Executor::mainThread(), [this, assetIds] { return m_library.assetsWithIDs(assetIds); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<RetrievalCandidate>> LiveScreenshotLibraryProvider::semanticCandidates(QString query, int limit) {
    auto search = runOn(Executor::mainThread(),
                        [this, query, limit] { return m_library.semanticSearch(query, limit, std::nullopt); });
    const auto hits = co_await std::move(search);
    QList<RetrievalCandidate> candidates;
    candidates.reserve(hits.size());
    for (const auto& [asset, distance] : hits) candidates.append(RetrievalCandidate{asset, distance});
    co_return candidates;
}

QCoro::Task<QList<library::SearchResult>> LiveScreenshotLibraryProvider::lexicalSearchResults(QString query, int limit) {
    auto search = runOn(Executor::mainThread(),
                        [this, query, limit] { return m_library.lexicalSearch(query, std::nullopt, limit); });
    co_return co_await std::move(search);
}

QCoro::Task<QList<library::SearchResult>>
LiveScreenshotLibraryProvider::lexicalSearchResults(QString query, int limit, QList<library::ScreenshotSource> candidates) {
    auto search = runOn(Executor::mainThread(), [this, query, limit, candidates] {
        // The list is converted inside the lambda, so this work also happens on the main thread.
        return m_library.lexicalSearch(query, setOf(candidates), limit);
    });
    co_return co_await std::move(search);
}

QCoro::Task<QList<library::ScreenshotSource>>
LiveScreenshotLibraryProvider::visualSearch(QString query, int limit, QList<library::ScreenshotSource> candidates) {
    auto search = runOn(Executor::mainThread(), [this, query, limit, candidates] {
        return m_library.visualMatches(query, limit, setOf(candidates));
    });
    const library::ScreenshotSourceSet matches = co_await std::move(search);
    // The results come in the iteration order of the returned set.
    co_return listOf(matches);
}

QCoro::Task<QList<library::ScreenshotSource>>
LiveScreenshotLibraryProvider::gatedSemanticSearch(QString query, int limit, QList<library::ScreenshotSource> candidates) {
    if (query.isEmpty() || limit < 1) co_return {};
    const QStringList tokens = significantQueryTokens(query);
    // A query made up only of short words, numbers or stop words has nothing to gate on and gives
    // no hits, instead of letting all of them through.
    if (tokens.isEmpty()) co_return {};
    // Fetches more than asked for because the gate drops hits: limit 3 fetches 20 and limit 10
    // fetches 40. A limit above a quarter of the int range is used as it is, since four times it
    // would overflow.
    const int fetchCount = std::max(20, limit > std::numeric_limits<int>::max() / 4 ? limit : 4 * limit);
    auto search = runOn(Executor::mainThread(), [this, query, fetchCount, candidates] {
        return m_searchEngine.semanticCandidates(query, fetchCount, candidates);
    });
    const auto hits = co_await std::move(search);

    const qsizetype tokenCount = tokens.size();
    // Three words or fewer need one present, four need two and five need three. A word repeated in
    // the query counts each time, here and in the count of words found.
    const qsizetype required = tokenCount > 3 ? (tokenCount + 1) / 2 : 1;
    QList<library::ScreenshotSource> kept;
    for (const auto& hit : hits) {
        // Checked before the texts are read, so a full list costs no further hops to the main
        // thread. Hits are handled one after another, which keeps their rank order.
        if (kept.size() == limit) break;
        const library::SearchResult texts = co_await makeSearchResult(hit.first);
        // The space keeps the last word of the recognised text and the first of the description
        // from running together; a missing text counts as empty.
        const QStringList words = search::tokenizeSearchText(texts.ocrText.value_or(QString()) + QLatin1Char(' ') +
                                                             texts.description.value_or(QString()));
        const QSet<QString> present(words.cbegin(), words.cend());
        // Compares whole tokens, so a query word that is only part of a longer word in the text
        // does not count.
        const auto found = std::count_if(tokens.cbegin(), tokens.cend(), [&](const QString& t) { return present.contains(t); });
        if (found >= required) kept.append(hit.first);
    }
    const qsizetype queryLength = query.size();
    // The log lines carry the query's length and counts, not its text.
    if (kept.isEmpty()) {
        AppLogger::debug(QStringLiteral("Semantic lexical gate rejected all candidates (queryLength=%1)").arg(queryLength),
                         AppLogger::Category::searchIndexing);
    } else {
        AppLogger::debug(QStringLiteral("Semantic lexical gate: queryLength=%1, queryTokenCount=%2, candidates=%3, kept=%4")
                             .arg(queryLength)
                             .arg(tokenCount)
                             .arg(hits.size())
                             .arg(kept.size()),
                         AppLogger::Category::searchIndexing);
    }
    co_return kept;
}

QCoro::Task<library::SearchResult> LiveScreenshotLibraryProvider::makeSearchResult(library::ScreenshotSource asset) {
    auto read = runOn(Executor::mainThread(), [this, asset] { return m_searchEngine.makeSearchResult(asset); });
    co_return co_await std::move(read);
}

ScreenshotLibraryProviding::LexicalMatch LiveScreenshotLibraryProvider::lexicalMatch(
    const QString& query, const std::optional<QString>& ocrText, const std::optional<QString>& description) const {
    return matchTexts(query, ocrText, description);
}

// Splits the lower-cased query and keeps repeated words. In "v2 invoice-2024" the hyphen separates
// two pieces, "v2" is too short and "2024" has no letter, so only "invoice" can remain.
QStringList LiveScreenshotLibraryProvider::significantQueryTokens(const QString& query) {
    const QSet<QString>& stopWords = search::searchStopWords();
    QStringList tokens;
    QString piece;
    // Ends the current piece and keeps it if it qualifies. The piece is cleared either way, and
    // the empty pieces between neighbouring separators fail the length test.
    const auto close = [&] {
        const bool hasLetter = std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.isLetter(); });
        if (piece.size() >= 3 && hasLetter && !stopWords.contains(piece)) tokens.append(piece);
        piece.clear();
    };
    for (const QChar c : query.toLower()) {
        // Combining marks stay in the piece, so an accent stored as a separate character does not
        // split a word.
        if (c.isLetterOrNumber() || c.isMark()) piece.append(c);
        else close();
    }
    // The last piece has no separator after it and would be lost without this call.
    close();
    return tokens;
}

ScreenshotLibraryProviding::LexicalMatch LiveScreenshotLibraryProvider::matchTexts(const QString& query,
                                                                                   const std::optional<QString>& ocrText,
                                                                                   const std::optional<QString>& description) {
    const search::SearchLexicalQueryContext context = search::makeLexicalQueryContext(query);
    // A query without tokens returns the default match before either text is examined.
    if (context.queryTokens.isEmpty()) return {};
    LexicalMatch match;
    switch (classify(context, ocrText)) {
    // The 6 equals exactTextTier in the search merge, which puts hits of that tier first, so the
    // two values must change together.
    case search::TextMatchType::exact: match = {6, 1.5}; break;
    case search::TextMatchType::partial: match = {5, 1.1}; break;
    case search::TextMatchType::prefix: match = {3, 0.45}; break;
    default: break;
    }
    // The description adds its score on top of the text's but never raises a tier that the text
    // has set: a partial text match with a matching description stays in tier 5 and scores 1.1 +
    // 0.5 = 1.6.
    if (search::isMatch(classify(context, description))) {
        if (match.tier == 0) match.tier = 2;
        match.score += 0.5;
    }
    return match;
}

} // namespace glimmerdeck::assistant
