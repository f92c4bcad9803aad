/*
 * Finds assets through the semantic service and keeps that service's registered assets in step
 * with the library. The gated search over-fetches hits, restricts them to the allowed ids and
 * keeps those whose own texts share enough content words with the query; the other search returns
 * hits with their distances and no gate. The gate reads and fills the recognised texts held by the
 * metadata cache. Registration has one current task, incremental or full, and a newer one cancels
 * the older. The gate and the registration tasks test a weak reference to m_alive after waiting,
 * since the coordinator can be gone by then.
 */
#include "search/SearchRetrievalCoordinator.h"

#include "core/AsyncKit.h"
#include "core/ReleaseOnPool.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"
#include "search/SearchCorpusIndex.h"
#include "search/SearchMetadataCache.h"
#include "search/SearchMetadataProviding.h"
#include "search/SearchStopWords.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"
#include "search/SemanticSearchProviding.h"
#include "search/VisualSearchProviding.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck::search {

namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

constexpr qsizetype kMinimumGateTokenLength = 3;
// Long recognised texts only count with their beginning, so that one huge text cannot pass the gate
// on words scattered across it.
constexpr qsizetype kGateOCRTextCharacterLimit = 2000;

// One semantic hit made ready for the gate: its id and the lower-cased text in which the query's
// words are looked up.
struct SemanticOverlapCandidate {
    QString id;
    QString haystack;
};

void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::searchIndexing); }

// Semantic hits are over-fetched so that restriction and gating still leave `limit` of them.
std::int64_t overFetchCount(int limit) { return std::max<std::int64_t>(4 * static_cast<std::int64_t>(limit), 20); }

bool containsLetter(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // A surrogate pair is joined before the test, because neither half alone is a letter and a
        // letter outside the basic plane would be missed. An unpaired half is tested as it stands
        // and does not count.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isLetter(codePoint)) return true;
    }
    return false;
}

// The query's content words: lower-cased words of at least three characters holding a letter, not
// stop words, each once, in query order.
QStringList lexicalGateTokens(const QString& query, qsizetype minimumLength) {
    QStringList tokens;
    QSet<QString> seen;
    const QSet<QString>& stopWords = searchStopWords();
    forEachSearchToken(query, [&](QStringView piece) {
        // A piece such as "2024" holds no letter and drops out. A query made only of such pieces
        // yields no tokens, and the gated search then answers with nothing.
        if (library::characterCount(piece) < minimumLength || !containsLetter(piece)) return;
        QString token = piece.toString();
        if (stopWords.contains(token) || seen.contains(token)) return;
        seen.insert(token);
        tokens.append(std::move(token));
    });
    return tokens;
}

// The first `count` user-perceived characters of the text.
QStringView firstCharacters(QStringView text, qsizetype count) {
    // A character takes at least one code unit, so a text of at most `count` units cannot hold
    // more than `count` characters.
    if (text.size() <= count) return text;
    // The test looks one unit past the cut: a combining mark there belongs to the last kept
    // character, and cutting at `count` would split the two. The size check above guarantees that
    // this extra unit exists.
    if (library::hasOneCodeUnitPerCharacter(text.first(count + 1))) return text.first(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype boundary = 0;
    while (seen < count && (boundary = finder.toNextBoundary()) != -1) ++seen;
    // A boundary of −1 means that the text ended before `count` characters were seen, so all of it
    // is within the limit.
    return boundary < 0 ? text : text.first(boundary);
}

// Takes hits in their given order until `fetch` of them were accepted; rejected hits do not count.
// An absent `allowed` lets every hit pass, while a present but empty one lets none pass.
ScreenshotSourceSet restrictSemanticHits(const std::vector<ScreenshotSource>& hits,
                                         const std::optional<QSet<QString>>& allowed, std::int64_t fetch) {
    ScreenshotSourceSet candidates;
    std::int64_t taken = 0;
    for (const ScreenshotSource& hit : hits) {
        if (taken >= fetch) break;
        if (allowed && !allowed->contains(hit.id())) continue;
        ++taken;
        candidates.append(hit);
    }
    return candidates;
}

// Builds the haystack from whatever is known of the asset in words; absent or empty pieces are
// left out, and an asset without any gets an empty haystack that no token matches. The space
// between pieces keeps the end of one and the start of the next from running together into a word
// that neither contains.
SemanticOverlapCandidate makeSemanticOverlapCandidate(const ScreenshotSource& asset,
                                                      const QHash<QString, std::optional<QString>>& descriptions,
                                                      const QHash<QString, sources::ScreenshotContext>& contexts,
                                                      const QHash<QString, QString>& cachedOCRTexts,
                                                      const QHash<QString, QString>& fetched) {
    const QString id = asset.id();
    QStringList pieces;
    auto add = [&](const QString& piece) {
        if (!piece.isEmpty()) pieces.append(piece.toLower());
    };

    if (const auto it = descriptions.constFind(id); it != descriptions.constEnd() && it->has_value()) add(**it);

    std::optional<QString> ocrText;
    // The cached text goes first, since it may have been stored while the load ran and be newer
    // than the fetched one. With neither at hand the asset is judged by its other texts.
    if (const auto it = cachedOCRTexts.constFind(id); it != cachedOCRTexts.constEnd()) {
        ocrText = *it;
    } else if (const auto fetchedIt = fetched.constFind(id); fetchedIt != fetched.constEnd()) {
        ocrText = *fetchedIt;
    }
    if (ocrText) add(firstCharacters(*ocrText, kGateOCRTextCharacterLimit).toString());

    if (const auto it = contexts.constFind(id); it != contexts.constEnd()) {
        add(it->appName.value_or(QString()));
        add(it->windowTitle.value_or(QString()));
        if (const auto address = searchableAddressText(it->url)) add(*address);
    }

    if (const library::CustomAsset* file = asset.customAsset()) {
        // Without a local address the id is read as a path. For /shots/Login/error.final.png the
        // three pieces are "error.final.png", "error.final" and "Login", so a query can also match
        // the folder.
        const QFileInfo info(file->url.isLocalFile() ? file->url.toLocalFile() : file->id);
        add(info.fileName());
        add(info.completeBaseName());
        add(info.dir().dirName());
    }
    return {id, pieces.join(QLatin1Char(' '))};
}

// Tokens match as substrings, so "log" is found in "catalog". A token counts once however often it
// occurs, and the tokens are distinct already.
qsizetype matchedGateTokenCount(const QStringList& gateTokens, const QString& haystack) {
    return std::count_if(gateTokens.cbegin(), gateTokens.cend(),
                         [&](const QString& token) { return haystack.contains(token); });
}

// One content word suffices for short queries; longer ones need half of theirs, rounded up.
QStringList selectGatePassingCandidates(const QStringList& gateTokens,
                                        const QList<SemanticOverlapCandidate>& candidates, int limit) {
    const qsizetype count = gateTokens.size();
    // Three tokens need 1 match, four need 2, five need 3 and seven need 4.
    const qsizetype required = count <= 3 ? 1 : (count + 1) / 2;
    QStringList kept;
    for (const SemanticOverlapCandidate& candidate : candidates) {
        if (kept.size() >= limit) break;
        if (matchedGateTokenCount(gateTokens, candidate.haystack) >= required) kept.append(candidate.id);
    }
    return kept;
}

} // namespace

SearchRetrievalCoordinator::SearchRetrievalCoordinator(SearchCorpusIndex& corpusIndex, SearchMetadataCache& metadataCache,
                                                       SearchMetadataProviding& metadata,
                                                       SemanticSearchProviding& semantic, VisualSearchProviding& visual)
    : m_corpusIndex(corpusIndex), m_metadataCache(metadataCache), m_metadata(metadata), m_semantic(semantic),
      m_visual(visual) {}

// Cancels without waiting. A task suspended at this moment resumes later, finds its token
// cancelled and leaves the members alone.
SearchRetrievalCoordinator::~SearchRetrievalCoordinator() {
    if (semanticRegistrationTask) semanticRegistrationTask->cancel();
    if (siglip2ModelWarmupTask) siglip2ModelWarmupTask->cancel();
}

// The ids that hits may have, or nothing for "do not filter". A given restriction counts even when
// it is empty and then excludes every hit. Without one the current library decides, but an empty
// library list turns filtering off instead of rejecting everything.
std::optional<QSet<QString>>
SearchRetrievalCoordinator::semanticCandidateIDs(const std::optional<QList<ScreenshotSource>>& restrictTo) const {
    QSet<QString> ids;
    if (restrictTo) {
        for (const ScreenshotSource& asset : *restrictTo) ids.insert(asset.id());
        return ids;
    }
    const ScreenshotSourceSet& current = m_corpusIndex.currentAssets();
    if (current.isEmpty()) return std::nullopt;
    ids.reserve(static_cast<qsizetype>(current.size()));
    for (const ScreenshotSource& asset : current) ids.insert(asset.id());
    return ids;
}

QCoro::Task<ScreenshotSourceSet>
SearchRetrievalCoordinator::semanticSearchWithLexicalGate(QString query, int limit,
                                                          std::optional<QList<ScreenshotSource>> restrictTo,
                                                          CancellationToken token) {
    if (query.isEmpty()) co_return ScreenshotSourceSet();
    // Read before the first wait, so hits are filtered by the asset list as it stood when the
    // query began.
    const std::optional<QSet<QString>> allowed = semanticCandidateIDs(restrictTo);
    const QStringList gateTokens = lexicalGateTokens(query, kMinimumGateTokenLength);
    if (gateTokens.isEmpty()) co_return ScreenshotSourceSet();

    // A limit of 3 asks for max(12, 20) = 20 hits, a limit of 10 for 40.
    const std::int64_t fetch = overFetchCount(limit);
    const std::weak_ptr<const int> alive = m_alive;
    std::vector<ScreenshotSource> hits;
    try {
        auto searching = m_semantic.search(query, fetch, token);
        hits = co_await std::move(searching);
    } catch (...) {
        // A failed or cancelled query leaves the stage without semantic hits; nothing surfaces.
    }
    if (alive.expired()) co_return ScreenshotSourceSet();
    ScreenshotSourceSet candidates = restrictSemanticHits(hits, allowed, fetch);
    // Counted now for the log line, because the set is moved into the gate next.
    const auto candidateCount = static_cast<qsizetype>(candidates.size());

    auto gating = applyLexicalGate(std::move(candidates), query, gateTokens, limit, token);
    ScreenshotSourceSet result = co_await std::move(gating);
    logDebug(QStringLiteral("Semantic lexical gate: queryLength=%1, queryTokenCount=%2, candidates=%3, kept=%4")
                 .arg(library::characterCount(query))
                 .arg(gateTokens.size())
                 .arg(candidateCount)
                 .arg(result.size()));
    co_return result;
}

// Keeps up to `limit` candidates whose texts contain enough of the gate tokens, in candidate
// order. Recognised texts come from the shared cache where it has them; the others are loaded,
// used here and left in the cache for later searches. Descriptions and contexts are loaded each
// time and not stored.
QCoro::Task<ScreenshotSourceSet> SearchRetrievalCoordinator::applyLexicalGate(ScreenshotSourceSet candidates,
                                                                              QString query, QStringList gateTokens,
                                                                              int limit, CancellationToken token) {
    if (candidates.isEmpty()) co_return ScreenshotSourceSet();
    const std::weak_ptr<const int> alive = m_alive;

    QStringList ids;
    QStringList missing;
    for (const ScreenshotSource& asset : candidates) {
        QString id = asset.id();
        if (!m_metadataCache.ocrTextLowercased.contains(id)) missing.append(id);
        ids.append(std::move(id));
    }
    // A text rewritten while this load runs must not be merged over the newer one.
    const std::uint64_t readEpoch = m_metadataCache.ocrTextEpoch;

    // The three loads run side by side and are all awaited, also when the search is cancelled.
    auto loadingTexts = loadLowercasedOCRTexts(missing, token);
    auto loadingDescriptions = m_metadata.screenshotInfos(ids);
    auto loadingContexts = m_metadata.contexts(ids);
    const QHash<QString, QString> fetched = co_await std::move(loadingTexts);
    const QHash<QString, std::optional<QString>> descriptions = co_await std::move(loadingDescriptions);
    const QHash<QString, sources::ScreenshotContext> contexts = co_await std::move(loadingContexts);
    // Nothing of the coordinator or its cache may be touched before this check, as either the
    // search or the coordinator may have ended during the loads.
    if (token.isCancelled() || alive.expired()) co_return ScreenshotSourceSet();

    QStringList cachedKeys;
    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) {
        // Another load may have stored this text in the meantime; that entry is kept and the
        // fetched copy is not written over it.
        if (!m_metadataCache.ocrTextLowercased.contains(it.key())) {
            // A text invalidated since `readEpoch` stays out of the cache, where it would be
            // served to later searches as current.
            if (m_metadataCache.isOCRTextWriteStale(it.key(), readEpoch)) continue;
            m_metadataCache.ocrTextLowercased.insert(it.key(), it.value());
        }
        cachedKeys.append(it.key());
    }
    // Marks the fetched texts as just used before the trim further down, which evicts the least
    // recently used first.
    m_metadataCache.textAccessOrder.touch(cachedKeys);

    QList<SemanticOverlapCandidate> overlapCandidates;
    overlapCandidates.reserve(static_cast<qsizetype>(candidates.size()));
    for (const ScreenshotSource& asset : candidates)
        overlapCandidates.append(
            makeSemanticOverlapCandidate(asset, descriptions, contexts, m_metadataCache.ocrTextLowercased, fetched));
    const QStringList keptIDs = selectGatePassingCandidates(gateTokens, overlapCandidates, limit);

    // Trimming waits until the haystacks are built. A text that was cached from the start is not
    // in `fetched`, so evicting it earlier would hide it from the gate.
    m_metadataCache.trimSearchCaches();
    if (keptIDs.isEmpty()) {
        logDebug(QStringLiteral("Semantic lexical gate rejected all candidates (queryLength=%1)")
                     .arg(library::characterCount(query)));
        co_return ScreenshotSourceSet();
    }
    // The pointers refer into `candidates`, which this coroutine owns and no longer changes. Each
    // kept id came from that set, so the lookup below finds an entry for it.
    QHash<QString, const ScreenshotSource*> candidateByID;
    for (const ScreenshotSource& asset : candidates) candidateByID.insert(asset.id(), &asset);
    ScreenshotSourceSet kept;
    for (const QString& id : keptIDs) kept.append(*candidateByID.value(id));
    co_return kept;
}

// Lower-cases the loaded texts because the caller stores them in the cache of lower-cased texts
// and compares them with lower-cased tokens. A cancelled load answers empty, so there is nothing
// to merge. No member is used after the wait.
QCoro::Task<QHash<QString, QString>> SearchRetrievalCoordinator::loadLowercasedOCRTexts(QStringList ids,
                                                                                       CancellationToken token) {
    if (ids.isEmpty()) co_return QHash<QString, QString>();
    auto loading = m_metadata.ocrTexts(std::move(ids));
    QHash<QString, QString> texts = co_await std::move(loading);
    if (token.isCancelled()) co_return QHash<QString, QString>();
    for (QString& text : texts) text = text.toLower();
    co_return texts;
}

// Semantic hits without the lexical gate, each with its distance where the service gives one. At
// most `limit` are returned, in the order in which the service lists them.
QCoro::Task<QList<std::pair<ScreenshotSource, std::optional<float>>>>
SearchRetrievalCoordinator::semanticCandidates(QString query, int limit,
                                               std::optional<QList<ScreenshotSource>> restrictTo,
                                               CancellationToken token) {
    using Candidates = QList<std::pair<ScreenshotSource, std::optional<float>>>;
    if (query.isEmpty() || limit < 1) co_return Candidates();
    const std::optional<QSet<QString>> allowed = semanticCandidateIDs(restrictTo);
    // Without a filter no hit is dropped afterwards, so asking for exactly `limit` is enough.
    const std::int64_t fetch = allowed ? overFetchCount(limit) : limit;

    std::vector<std::pair<ScreenshotSource, std::optional<float>>> matches;
    try {
        auto searching = m_semantic.searchWithDistances(query, fetch, token);
        matches = co_await std::move(searching);
    } catch (...) {
        co_return Candidates(); // as for an unavailable service: no candidates, no error
    }
    if (token.isCancelled()) co_return Candidates();
    // A hit is answered with the library's own source, not with the one the vector index kept when
    // it was registered: that one can lack what the library learnt since (its capture date among them).
    QHash<QString, ScreenshotSource> current;
    if (restrictTo) {
        for (const ScreenshotSource& asset : *restrictTo) current.insert(asset.id(), asset);
    } else {
        for (const ScreenshotSource& asset : m_corpusIndex.currentAssets()) current.insert(asset.id(), asset);
    }
    Candidates candidates;
    for (const auto& match : matches) {
        if (candidates.size() >= limit) break;
        if (allowed && !allowed->contains(match.first.id())) continue;
        const auto known = current.constFind(match.first.id());
        // The filter dates from before the search and `current` from after it. A hit that left the
        // library list in between is not found here and keeps the source the service returned.
        candidates.append({known == current.cend() ? match.first : *known, match.second});
    }
    co_return candidates;
}

// Adds the assets to the pending ones and registers all pending ones as a new batch. Queueing A
// and then B before A is finished cancels the first task and sends A and B together, so no
// cancelled batch is lost. The map is keyed by id, so an asset queued twice is sent once, in its
// latest form.
void SearchRetrievalCoordinator::queueSemanticRegistration(const QList<ScreenshotSource>& assets) {
    if (assets.isEmpty()) return;
    // The restart takes its list from the corpus index and does not look at `assets`, so new
    // assets must be listed there before they are queued here.
    if (isPerformingFullSemanticRegistration) {
        // A full registration is on its way; restart it with the whole current list instead.
        performFullSemanticRegistration(m_corpusIndex.currentAssets());
        return;
    }
    for (const ScreenshotSource& asset : assets) pendingSemanticRegistrationAssets.insert(asset.id(), asset);
    const QList<ScreenshotSource> batch = pendingSemanticRegistrationAssets.values();

    if (semanticRegistrationTask) semanticRegistrationTask->cancel();
    const std::weak_ptr<const int> alive = m_alive;
    semanticRegistrationTask = TaskHandle::start([this, alive, batch](CancellationToken token) -> QCoro::Task<> {
        // A task superseded before it began leaves its batch to the one that replaced it.
        if (alive.expired() || token.isCancelled()) co_return;
        co_await m_semantic.registerAssets(batch);
        // A cancelled run leaves its batch pending: the newer task has those assets in its own
        // batch and removes them when it is done.
        if (token.isCancelled() || alive.expired()) co_return;
        finishSemanticRegistrationBatch(batch);
    });
}

// Reached only by a task that was not superseded. Any later queueing would have cancelled it, so
// removing by id cannot drop a newer entry for the same asset, and the handle given up here is the
// task's own.
void SearchRetrievalCoordinator::finishSemanticRegistrationBatch(const QList<ScreenshotSource>& batch) {
    for (const ScreenshotSource& asset : batch) pendingSemanticRegistrationAssets.remove(asset.id());
    semanticRegistrationTask.reset();
}

// Replaces everything registered with the given list, which is why the pending assets can be
// forgotten first. While the flag is up, newly queued assets restart this full run instead of
// starting a batch of their own.
void SearchRetrievalCoordinator::performFullSemanticRegistration(const ScreenshotSourceSet& assets) {
    pendingSemanticRegistrationAssets.clear();
    isPerformingFullSemanticRegistration = true;

    if (semanticRegistrationTask) semanticRegistrationTask->cancel();
    const std::weak_ptr<const int> alive = m_alive;
    // The set is captured by value, so this run works on the list as it was given even when the
    // library changes meanwhile.
    semanticRegistrationTask = TaskHandle::start([this, alive, assets](CancellationToken token) -> QCoro::Task<> {
        if (alive.expired() || token.isCancelled()) co_return;
        // The list grows with the library: it is made off the main thread.
        auto listing = runOn(Executor::pool(), [assets] { return QList<ScreenshotSource>(assets.begin(), assets.end()); });
        QList<ScreenshotSource> all = co_await std::move(listing);
        if (alive.expired() || token.isCancelled()) co_return;
        co_await m_semantic.replaceRegisteredAssets(all);
        // Its last copy may be this one, which takes a while to free.
        releaseOnPool(std::move(all));
        // A superseded run must leave the flag and the handle alone, because both belong to its
        // successor by now; lowering the flag here would let an incremental batch cancel the full
        // run that is still needed.
        if (token.isCancelled() || alive.expired()) co_return;
        semanticRegistrationTask.reset();
        isPerformingFullSemanticRegistration = false;
    });
}

// Starts the text encoder's warm-up at most once until the next reset. The flag is raised before
// the task starts and stays up after a failure, so repeated calls neither start a second load nor
// retry the first.
void SearchRetrievalCoordinator::requestSigLIP2WarmupIfNeeded() {
    if (hasRequestedSigLIP2Warmup) return;
    hasRequestedSigLIP2Warmup = true;
    if (siglip2ModelWarmupTask) siglip2ModelWarmupTask->cancel();
    const std::weak_ptr<const int> alive = m_alive;
    siglip2ModelWarmupTask = TaskHandle::start([this, alive](CancellationToken token) -> QCoro::Task<> {
        if (alive.expired() || token.isCancelled()) co_return;
        try {
            co_await m_visual.warmUpTextEncoder();
        } catch (...) {
            // A failed load is tried again by the first query that needs the encoder.
        }
    });
}

// Returns to the state before any registration or warm-up; what the semantic service has
// registered is not removed. Tasks are cancelled before their handles are dropped, so one that
// resumes later leaves the cleared state as it is. The full-registration flag has to fall too,
// since the cancelled run no longer lowers it and every later queueing would start a full
// registration.
void SearchRetrievalCoordinator::reset() {
    if (semanticRegistrationTask) semanticRegistrationTask->cancel();
    if (siglip2ModelWarmupTask) siglip2ModelWarmupTask->cancel();
    semanticRegistrationTask.reset();
    siglip2ModelWarmupTask.reset();
    pendingSemanticRegistrationAssets.clear();
    isPerformingFullSemanticRegistration = false;
    hasRequestedSigLIP2Warmup = false;
}

} // namespace glimmerdeck::search
