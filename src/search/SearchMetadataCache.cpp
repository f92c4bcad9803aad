/*
 * Keeps bounded caches of normalised recognised texts and descriptions, feeds the corpus's token
 * index, and fills the gaps with background warms. A refresh prunes what left the listing, finds
 * ids without an entry and starts a warm, which reads through m_metadata, prepares on the pool and
 * then stores. Since the object, the listing or a text can change while a warm is suspended, it
 * checks m_alive, its token, its scope's generation and the invalidation epochs before it writes.
 * Epochs are taken when a warm is started, so a read that began before an invalidation cannot
 * bring the old text back.
 */
#include "search/SearchMetadataCache.h"

#include "core/AsyncKit.h"
#include "logging/AppLogger.h"
#include "logging/MemoryAudit.h"
#include "core/ParallelChunks.h"
#include "core/ReleaseOnPool.h"
#include "search/SearchCorpusIndex.h"
#include "search/SearchMetadataProviding.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace glimmerdeck::search {

namespace {

using LoggingConfig::Category;

// The lower bound of the cap: a library of 10 assets still gets room for 1500 texts.
constexpr qsizetype kMinimumCap = 1500;
constexpr qsizetype kMaximumCap = 25000;
// Beyond kMaximumCap, one cached text per this many bytes of the machine's memory (about 2 KB of
// text each, a thirty-second of the memory at the bound).
constexpr qint64 kMemoryPerCachedText = 64 * 1024;

// Gives 0 when either figure is unavailable, in which case capFor falls back to kMaximumCap.
qint64 physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}
// Index updates applied between two turns of the main thread's event loop.
constexpr qsizetype kWarmBatchSize = 250;

void logIndexing(const QString& message) { AppLogger::debug(message, Category::searchIndexing); }

// Inserts the entries whose id has none yet: a cached text is never replaced by a merge.
void mergeKeepingExisting(QHash<QString, QString>& into, const QHash<QString, QString>& texts) {
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        if (!into.contains(it.key())) into.insert(it.key(), it.value());
}

// One turn of the main thread's event loop for the work queued meanwhile.
QCoro::Task<> yieldToMainThread() {
    auto hop = runOn(Executor::mainThread(), [] {});
    co_await std::move(hop);
}

} // namespace

SearchMetadataCache::SearchMetadataCache(SearchCorpusIndex& corpusIndex, SearchMetadataProviding& metadata,
                                         std::shared_ptr<LaunchTimingMarking> launchTiming,
                                         std::function<qsizetype()> pendingSemanticRegistrations)
    : m_corpusIndex(corpusIndex), m_metadata(metadata), m_launchTiming(std::move(launchTiming)),
      m_pendingSemanticRegistrations(std::move(pendingSemanticRegistrations)) {}

// Cancelling does not wait for the warms. One that resumes later finds its weak copy of m_alive
// expired and returns before it touches a member.
SearchMetadataCache::~SearchMetadataCache() {
    cancelWarms(warmTask, m_earlierWarmTasks);
    cancelWarms(descriptionWarmTask, m_earlierDescriptionWarmTasks);
}

qsizetype SearchMetadataCache::cap() const {
    // Measured once per process; the asset count is read anew on each call, so the cap follows the
    // library's size.
    static const qint64 memory = physicalMemoryBytes();
    return capFor(static_cast<qsizetype>(m_corpusIndex.currentAssets().size()), memory);
}

// Clamps the asset count between kMinimumCap and a maximum that depends on memory. With 8 GiB the
// maximum is 131072, so 40000 assets get a cap of 40000. With 1 GiB the division gives 16384, so
// kMaximumCap applies and the same library is capped at 25000.
qsizetype SearchMetadataCache::capFor(qsizetype assetCount, qint64 memoryBytes) {
    const qsizetype maximum = std::max<qsizetype>(kMaximumCap, qsizetype(memoryBytes / kMemoryPerCachedText));
    return std::clamp<qsizetype>(assetCount, kMinimumCap, maximum);
}

void SearchMetadataCache::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_launchTiming) m_launchTiming->mark(phase, count);
}

// MARK: Text preparation and the token index

SearchMetadataCache::PreparedTexts SearchMetadataCache::prepareTextIndexUpdates(const QHash<QString, QString>& texts) {
    // A large load (the warm-up after launch) is prepared in chunks on several threads and gathered
    // in order. A chunk's texts are all normalised, then tokenised while still at hand: the updates,
    // freed once applied, leave one hole per chunk in the heap rather than one between every two texts.
    constexpr std::size_t kChunkSize = 256;
    constexpr std::size_t kHelpers = 3;
    // A hash cannot be addressed by position, so its iterators are collected to let each chunk
    // find its range directly. They stay valid because texts is not modified here.
    std::vector<QHash<QString, QString>::const_iterator> entries;
    entries.reserve(std::size_t(texts.size()));
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) entries.push_back(it);
    // Rounded up: 600 texts make 3 chunks, and an empty hash makes none.
    const std::size_t chunks = (entries.size() + kChunkSize - 1) / kChunkSize;
    // One slot per chunk, so that workers write to separate vectors and the gathering step can
    // take them in order.
    std::vector<std::vector<std::pair<QString, TextIndexUpdate>>> done(chunks);

    PreparedTexts prepared;
    prepared.normalizedTexts.reserve(texts.size());
    prepared.updates.reserve(texts.size());
    runParallelChunks(
        chunks, chunks > 1 ? kHelpers : 0,
        [&](std::size_t chunk) {
            const std::size_t end = std::min(entries.size(), (chunk + 1) * kChunkSize);
            done[chunk].reserve(end - chunk * kChunkSize);
            for (std::size_t i = chunk * kChunkSize; i < end; ++i)
                done[chunk].emplace_back(normalizeSearchText(entries[i].value()), TextIndexUpdate());
            for (std::size_t i = chunk * kChunkSize; i < end; ++i) {
                auto& [normalized, update] = done[chunk][i - chunk * kChunkSize];
                update = makeTextIndexUpdate(entries[i].key(), normalized);
            }
        },
        [&](std::size_t chunk) {
            for (auto& [normalized, update] : done[chunk]) {
                // The id is read from the update before the next line moves the update away.
                prepared.normalizedTexts.insert(update.id, std::move(normalized));
                prepared.updates.append(std::move(update));
            }
            // Frees the chunk's storage as soon as it is gathered, instead of holding all of it
            // until the end.
            done[chunk] = {};
        });
    return prepared;
}

void SearchMetadataCache::ingestOCRTexts(const QHash<QString, QString>& normalizedTexts,
                                         const QList<TextIndexUpdate>& updates) {
    mergeKeepingExisting(ocrTextLowercased, normalizedTexts);
    // Touched before the trim below, because trimCache first drops the ids that the order does not
    // know.
    textAccessOrder.touch(normalizedTexts.keys());
    m_corpusIndex.textIndex().applyTextIndexUpdates(updates);
    trimCache(ocrTextLowercased, textAccessOrder, cap());
}

// Gives postings to texts that are cached but not indexed, and returns how many it indexed. Ids
// that are already indexed or have no cached text are skipped, and repeated ids count once, as
// they share one key in the hash.
qsizetype SearchMetadataCache::indexCachedOCRTexts(const QStringList& assetIDs) {
    const SearchTokenIndex& index = m_corpusIndex.textIndex();
    QHash<QString, QString> texts;
    for (const QString& id : assetIDs) {
        if (index.isIndexed(id)) continue;
        if (const auto it = ocrTextLowercased.constFind(id); it != ocrTextLowercased.constEnd()) texts.insert(id, *it);
    }
    if (texts.isEmpty()) return 0;
    const PreparedTexts prepared = prepareTextIndexUpdates(texts);
    m_corpusIndex.textIndex().applyTextIndexUpdates(prepared.updates);
    return prepared.updates.size();
}

// MARK: Access order and trimming

void SearchMetadataCache::trimCache(QHash<QString, QString>& map, AccessOrder& order, qsizetype cap) {
    // With nothing to drop, the order is left as it is, even if it names ids without an entry.
    if (cap >= map.size()) return;
    QStringList tracked = order.toList();
    tracked.removeIf([&map](const QString& id) { return !map.contains(id); });
    QStringList untracked;
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)
        if (!order.contains(*it)) untracked.append(*it);
    // Entries unknown to the order go first, then the tracked ones from the front of the order.
    // With a cap of 2, entries a, b and c and the order b, a, the walk is c, b, a: c is dropped,
    // and b, a remains.
    QStringList ids = untracked + tracked;

    qsizetype walked = 0;
    while (map.size() > cap && walked < ids.size()) map.remove(ids.at(walked++));
    // What was not walked becomes the new order, so after a trim it names exactly the ids that are
    // left in the map, formerly untracked ones included.
    ids.remove(0, walked);
    order = AccessOrder(ids);
}

void SearchMetadataCache::trimSearchCaches() {
    const qsizetype limit = cap();
    trimCache(ocrTextLowercased, textAccessOrder, limit);
    trimCache(descriptionsLowercased, descriptionAccessOrder, limit);
    logMemoryAudit(QStringLiteral("search-cache-trim"));
}

// MARK: Warming after asset-list changes

void SearchMetadataCache::refreshTextIndex(const CorpusListing& listing) {
    // The work goes in three steps: prune what is no longer listed, collect the listed ids without
    // a cached text, and replace the running warms by one for those ids. Pruning comes first so
    // that departed entries do not hide that the cache is in fact empty.
    const QSet<QString>& current = listing.ids;

    QSet<QString> departed;
    for (auto it = ocrTextLowercased.begin(); it != ocrTextLowercased.end();) {
        if (current.contains(it.key())) {
            ++it;
        } else {
            departed.insert(it.key());
            it = ocrTextLowercased.erase(it);
        }
    }
    textAccessOrder.remove(departed);
    SearchTokenIndex& index = m_corpusIndex.textIndex();
    // The index is pruned on its own, since it can hold ids whose text was trimmed or was never
    // kept in the cache.
    for (const QString& id : index.indexedAssetIDs())
        if (!current.contains(id)) index.removeFromTextIndex(id);

    // With nothing cached, every listed id lacks its entry: the list is shared, not walked.
    QStringList missing;
    if (ocrTextLowercased.isEmpty()) missing = listing.idsInOrder;
    else
        for (const QString& id : listing.idsInOrder)
            if (!ocrTextLowercased.contains(id)) missing.append(id);

    // Done even when nothing is missing, because the running warms were given ids from an earlier
    // listing.
    cancelWarms(warmTask, m_earlierWarmTasks);
    if (missing.isEmpty()) return;
    // Texts that would not fit are indexed but not kept: with a cap of 25000, 30000 missing texts
    // gain postings and leave the cache as it is. Worked out before the list is moved away.
    const bool retainsTexts = missing.size() <= cap();
    startTextWarm(std::move(missing), retainsTexts, false);
}

// Cancels the latest warm and those queued before it, then forgets them. The earlier ones need
// their own list, because a chained start makes the latest pointer refer to the new task alone.
void SearchMetadataCache::cancelWarms(std::shared_ptr<TaskHandle>& latest, QList<std::shared_ptr<TaskHandle>>& earlier) {
    if (latest) latest->cancel();
    latest.reset();
    for (const std::shared_ptr<TaskHandle>& task : std::as_const(earlier)) task->cancel();
    earlier.clear();
}

// `afterRunning`: the new task waits for the running one, which it does not cancel, and is then the
// one to wait for.
void SearchMetadataCache::startTextWarm(QStringList missing, bool retainsTexts, bool afterRunning) {
    std::shared_ptr<TaskHandle> previous;
    if (afterRunning && warmTask && !warmTask->isFinished()) {
        previous = warmTask;
        // Finished handles are dropped here, so the list does not grow with each chained start.
        m_earlierWarmTasks.removeIf([](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
        m_earlierWarmTasks.append(previous);
    } else {
        // Also reached when chaining was asked for but no warm is running; it then merely clears
        // the old handles.
        cancelWarms(warmTask, m_earlierWarmTasks);
    }
    std::shared_ptr<const WarmScope> scope = currentWarmScope();
    // Taken now rather than inside the task, so that a text invalidated while this warm waits for
    // the previous one is also treated as stale.
    const std::uint64_t textEpoch = ocrTextEpoch;
    // The task holds a bare this, and the weak copy of m_alive tells whether that pointer may
    // still be used.
    warmTask = TaskHandle::start([this, alive = std::weak_ptr<const int>(m_alive), missing = std::move(missing),
                                  scope = std::move(scope), textEpoch, retainsTexts,
                                  previous](CancellationToken token) -> QCoro::Task<> {
        if (previous) co_await TaskHandle::finished(previous);
        // Checked after the wait and before any member is used, since the object may have been
        // destroyed meanwhile.
        if (alive.expired() || token.isCancelled()) co_return;
        auto warming = retainsTexts ? warmOCRTextCache(missing, scope, textEpoch, token)
                                    : indexOCRTextsWithoutRetaining(missing, scope, textEpoch, token);
        co_await std::move(warming);
    });
}

// Chains or replaces the running warm in the same way as startTextWarm. There is no variant
// without retaining, so the callers compare the number of missing descriptions with the cap before
// they come here.
void SearchMetadataCache::startDescriptionWarm(QStringList missing, bool afterRunning) {
    std::shared_ptr<TaskHandle> previous;
    if (afterRunning && descriptionWarmTask && !descriptionWarmTask->isFinished()) {
        previous = descriptionWarmTask;
        m_earlierDescriptionWarmTasks.removeIf(
            [](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
        m_earlierDescriptionWarmTasks.append(previous);
    } else {
        cancelWarms(descriptionWarmTask, m_earlierDescriptionWarmTasks);
    }
    std::shared_ptr<const WarmScope> scope = currentWarmScope();
    // Descriptions have their own epoch, separate from that of the recognised texts, so
    // invalidating one kind does not make reads of the other stale.
    const std::uint64_t epoch = metadataInvalidationEpoch;
    descriptionWarmTask = TaskHandle::start([this, alive = std::weak_ptr<const int>(m_alive),
                                             missing = std::move(missing), scope = std::move(scope), epoch,
                                             previous](CancellationToken token) -> QCoro::Task<> {
        if (previous) co_await TaskHandle::finished(previous);
        if (alive.expired() || token.isCancelled()) co_return;
        auto warming = warmDescriptionCache(missing, scope, epoch, token);
        co_await std::move(warming);
    });
}

// Warms of both kinds share one scope object through pointers to const, while the cache keeps the
// mutable pointer. A change made once in refreshForChange thus reaches each running warm that
// holds it.
std::shared_ptr<SearchMetadataCache::WarmScope> SearchMetadataCache::currentWarmScope() {
    const std::uint64_t generation = m_corpusIndex.assetGeneration();
    // A scope no running warm holds starts again empty, so that what departed before is forgotten.
    if (!m_warmScope || m_warmScope.use_count() == 1 || m_warmScope->generation != generation)
        m_warmScope = std::make_shared<WarmScope>(WarmScope{generation, {}});
    return m_warmScope;
}

// False for a warm whose scope was not carried over to the present generation by refreshForChange;
// such a warm stops without storing.
bool SearchMetadataCache::isCurrent(const WarmScope& scope) const {
    return scope.generation == m_corpusIndex.assetGeneration();
}

// The incremental counterpart of the two refreshes over a whole listing: it handles the departed
// and added ids alone and lets running warms go on. The corpus index must already be at the new
// generation when this is called, because the scope's generation and the asset count are read from
// it.
void SearchMetadataCache::refreshForChange(const QSet<QString>& departed, const QStringList& added,
                                           std::uint64_t generationBefore) {
    // The running warms go on over the change, without what departed.
    if (m_warmScope && m_warmScope.use_count() > 1 && m_warmScope->generation == generationBefore) {
        // The comparison with generationBefore above admits a scope that was current just before
        // this change. One that had already fallen behind stays outdated, and its warms stop.
        m_warmScope->generation = m_corpusIndex.assetGeneration();
        m_warmScope->departed.unite(departed);
        // An id that is listed again must not be filtered out of the running warms. With a and b
        // departed and b added, just a stays excluded.
        for (const QString& id : added) m_warmScope->departed.remove(id);
    }

    // The departed, as the refreshes over the whole list prune them.
    SearchTokenIndex& index = m_corpusIndex.textIndex();
    for (const QString& id : departed) {
        ocrTextLowercased.remove(id);
        descriptionsLowercased.remove(id);
        index.removeFromTextIndex(id);
    }
    textAccessOrder.remove(departed);
    descriptionAccessOrder.remove(departed);

    // The whole list's missing counts, for the same choices as those refreshes make: the caches
    // hold only listed ids.
    const qsizetype listed = qsizetype(m_corpusIndex.currentAssets().size());
    QStringList missingTexts;
    QStringList missingDescriptions;
    for (const QString& id : added) {
        if (!ocrTextLowercased.contains(id)) missingTexts.append(id);
        if (!descriptionsLowercased.contains(id)) missingDescriptions.append(id);
    }
    if (!missingTexts.isEmpty())
        startTextWarm(std::move(missingTexts), listed - ocrTextLowercased.size() <= cap(), true);
    if (missingDescriptions.isEmpty()) return;
    // Too many gaps for the cache, so the running description warms are cancelled too, as in
    // refreshDescriptionCache. Recognised texts differ: above the cap they are still loaded for
    // the index.
    if (const qsizetype missing = listed - descriptionsLowercased.size(); missing > cap()) {
        cancelWarms(descriptionWarmTask, m_earlierDescriptionWarmTasks);
        logIndexing(QStringLiteral("SearchEngine: skipped full description cache warm for %1 assets").arg(missing));
        return;
    }
    startDescriptionWarm(std::move(missingDescriptions), true);
}

// Reads the texts, then normalises and tokenises them on the pool. Destruction or cancellation
// gives an empty result, the same as finding no texts, so callers must check m_alive and the token
// again themselves.
QCoro::Task<SearchMetadataCache::PreparedTexts> SearchMetadataCache::loadOCRTextsForIndexing(QStringList assetIDs,
                                                                                             CancellationToken token) {
    // Copied into the coroutine's own frame before the first suspension, so the check does not
    // depend on the object it asks about.
    const std::weak_ptr<const int> alive = m_alive;
    markLaunchPhase(LaunchPhase::ocrWarmFetchBegin, assetIDs.size());
    auto reading = m_metadata.ocrTexts(std::move(assetIDs));
    QHash<QString, QString> texts = co_await std::move(reading);
    // Comes before the launch mark, which reads a member.
    if (alive.expired()) co_return PreparedTexts{};
    markLaunchPhase(LaunchPhase::ocrWarmFetchEnd, texts.size());

    if (token.isCancelled()) co_return PreparedTexts{};
    // The lambda captures the texts but not this, so the preparation can finish even if the cache
    // is destroyed meanwhile.
    auto preparing = runOn(Executor::pool(), [texts = std::move(texts)] { return prepareTextIndexUpdates(texts); });
    PreparedTexts prepared = co_await std::move(preparing);
    if (alive.expired() || token.isCancelled()) co_return PreparedTexts{};
    markLaunchPhase(LaunchPhase::ocrWarmPreparationEnd, prepared.updates.size());
    co_return prepared;
}

// Applies the updates in slices with a turn of the main event loop between them, so a large load
// does not hold that thread in one stretch. 600 updates in batches of 250 go in as 250, 250 and
// 100. The result counts what was applied, without the stale and departed ids that were left out.
QCoro::Task<qsizetype> SearchMetadataCache::applyTextIndexUpdatesInBatches(QList<TextIndexUpdate> updates,
                                                                           qsizetype batchSize,
                                                                           std::uint64_t textEpoch,
                                                                           std::shared_ptr<const WarmScope> scope,
                                                                           CancellationToken token) {
    const std::weak_ptr<const int> alive = m_alive;
    // Checked per batch: a text invalidated or an asset departed while earlier batches were applied must
    // not regain postings.
    auto applyBatch = [this, &updates, textEpoch, &scope](qsizetype from, qsizetype count) {
        QList<TextIndexUpdate> batch;
        batch.reserve(count);
        for (qsizetype i = from; i < from + count; ++i) {
            const QString& id = updates.at(i).id;
            if (!isOCRTextWriteStale(id, textEpoch) && !scope->departed.contains(id)) batch.append(std::move(updates[i]));
        }
        m_corpusIndex.textIndex().applyTextIndexUpdates(batch);
        return batch.size();
    };

    // A batch size of zero or less becomes 1; without that the loop would never advance.
    const qsizetype step = std::max<qsizetype>(batchSize, 1);
    // A list that fits in one batch, an empty one included, is applied at once without yielding.
    if (updates.size() <= step) co_return applyBatch(0, updates.size());
    if (token.isCancelled()) co_return 0;
    qsizetype next = 0;
    qsizetype applied = 0;
    while (true) {
        const qsizetype count = std::min(step, updates.size() - next);
        applied += applyBatch(next, count);
        next += count;
        co_await yieldToMainThread();
        // The count lives in the coroutine's frame and can be returned even when the object is
        // gone, but the caller has to check m_alive before it uses a member.
        if (alive.expired() || next >= updates.size() || token.isCancelled()) co_return applied;
    }
}

QCoro::Task<> SearchMetadataCache::indexOCRTextsWithoutRetaining(QStringList assetIDs,
                                                                 std::shared_ptr<const WarmScope> scope,
                                                                 std::uint64_t textEpoch, CancellationToken token) {
    const std::weak_ptr<const int> alive = m_alive;
    auto loading = loadOCRTextsForIndexing(std::move(assetIDs), token);
    PreparedTexts prepared = co_await std::move(loading);
    // The order of the tests matters: isCurrent reads the corpus index through this, so m_alive
    // has to be tested first.
    if (alive.expired() || token.isCancelled() || !isCurrent(*scope)) co_return;
    // Just the updates are passed on; the normalised texts are released with the prepared result.
    auto applying = applyTextIndexUpdatesInBatches(std::move(prepared.updates), kWarmBatchSize, textEpoch, scope, token);
    const qsizetype applied = co_await std::move(applying);
    if (alive.expired()) co_return;
    markLaunchPhase(LaunchPhase::textCacheWarmApplied);
    // A run cancelled between batches also gets here, with the count of what it had applied by
    // then.
    logIndexing(QStringLiteral("SearchEngine: indexed %1 OCR entries without retaining full text cache").arg(applied));
}

QCoro::Task<> SearchMetadataCache::warmOCRTextCache(QStringList assetIDs, std::shared_ptr<const WarmScope> scope,
                                                    std::uint64_t textEpoch, CancellationToken token) {
    const std::weak_ptr<const int> alive = m_alive;
    auto loading = loadOCRTextsForIndexing(std::move(assetIDs), token);
    PreparedTexts prepared = co_await std::move(loading);
    if (alive.expired() || token.isCancelled() || !isCurrent(*scope)) co_return;
    // A text recognised again while this load ran is newer in the store than what was read.
    prepared.normalizedTexts.removeIf([this, textEpoch, &scope](QHash<QString, QString>::iterator entry) {
        return isOCRTextWriteStale(entry.key(), textEpoch) || scope->departed.contains(entry.key());
    });
    // The texts enter the cache in one step, with no suspension since the checks, and their
    // postings follow in batches. Until then an id can have a text without postings, a state that
    // indexCachedOCRTexts can also fill in.
    mergeKeepingExisting(ocrTextLowercased, prepared.normalizedTexts);
    textAccessOrder.touch(prepared.normalizedTexts.keys());
    auto applying = applyTextIndexUpdatesInBatches(std::move(prepared.updates), kWarmBatchSize, textEpoch, scope, token);
    co_await std::move(applying);
    if (alive.expired()) co_return;
    // Trimmed with the cap of the moment, since the number of assets may have changed while the
    // batches were applied.
    trimCache(ocrTextLowercased, textAccessOrder, cap());
    markLaunchPhase(LaunchPhase::textCacheWarmApplied);
}

void SearchMetadataCache::refreshDescriptionCache(const CorpusListing& listing) {
    // Follows the same steps as refreshTextIndex, but descriptions have no token index to prune or
    // feed.
    const QSet<QString>& current = listing.ids;

    QSet<QString> departed;
    for (auto it = descriptionsLowercased.begin(); it != descriptionsLowercased.end();) {
        if (current.contains(it.key())) {
            ++it;
        } else {
            departed.insert(it.key());
            it = descriptionsLowercased.erase(it);
        }
    }
    descriptionAccessOrder.remove(departed);

    // With nothing cached, every listed id lacks its entry: the list is shared, not walked.
    QStringList missing;
    if (descriptionsLowercased.isEmpty()) missing = listing.idsInOrder;
    else
        for (const QString& id : listing.idsInOrder)
            if (!descriptionsLowercased.contains(id)) missing.append(id);

    cancelWarms(descriptionWarmTask, m_earlierDescriptionWarmTasks);
    if (missing.isEmpty()) return;
    // Unlike recognised texts, descriptions that cannot be kept serve no purpose here, so nothing
    // is read at all.
    if (missing.size() > cap()) {
        logIndexing(QStringLiteral("SearchEngine: skipped full description cache warm for %1 assets").arg(missing.size()));
        return;
    }
    startDescriptionWarm(std::move(missing), false);
}

// Reads the descriptions and contexts, joins them on the pool, and then takes one of two ways: a
// cache built whole on the pool replaces an empty one, or the texts are merged into the cache that
// exists.
QCoro::Task<> SearchMetadataCache::warmDescriptionCache(QStringList assetIDs, std::shared_ptr<const WarmScope> scope,
                                                        std::uint64_t epoch, CancellationToken token) {
    const std::weak_ptr<const int> alive = m_alive;
    // Both reads start before either is awaited, so they run concurrently.
    auto readingInfos = m_metadata.screenshotInfos(assetIDs);
    auto readingContexts = m_metadata.contexts(assetIDs);
    QHash<QString, std::optional<QString>> infos = co_await std::move(readingInfos);
    QHash<QString, sources::ScreenshotContext> contexts = co_await std::move(readingContexts);
    if (alive.expired() || token.isCancelled() || !isCurrent(*scope)) co_return;

    // A library's worth of texts, and for an empty cache the cache itself with its order, are made on
    // the pool from copies; they are taken below only when nothing they were made from moved meanwhile.
    const DescriptionStaleness staleness{epoch, fullMetadataInvalidationEpoch, metadataInvalidationEpochsByAssetID};
    // Unlike epoch, which dates from the start of the warm, this is the present value. Comparing
    // it later shows whether an invalidation came while the pool was working.
    const std::uint64_t invalidationEpoch = metadataInvalidationEpoch;
    // A copy, because refreshForChange can alter the shared scope while the pool works.
    const QSet<QString> departed = scope->departed;
    // The value -1 tells prepareWarmedDescriptions to return just the texts, as a cache that
    // already has entries must be merged into and not replaced.
    const qsizetype limit = isDescriptionCacheEmpty() ? cap() : -1;
    auto preparing = runOn(Executor::pool(), [assetIDs = std::move(assetIDs), infos = std::move(infos),
                                              contexts = std::move(contexts), departed, staleness, limit] {
        return prepareWarmedDescriptions(assetIDs, infos, contexts, departed, staleness, limit);
    });
    WarmedDescriptions warmed = co_await std::move(preparing);
    // Runs on each way out below, so that a large hash is not torn down on the resuming thread.
    // After a takeover it finds the empty map that the exchange left behind.
    const auto freeOnPool = qScopeGuard([&warmed] {
        releaseOnPool(std::move(warmed.texts), std::move(warmed.cache),
                      std::make_shared<AccessOrder>(std::move(warmed.order)));
    });
    if (alive.expired() || token.isCancelled() || !isCurrent(*scope)) co_return;
    const bool departedMoved = scope->departed != departed;
    // The prepared cache is taken over only if the live one is still empty and the departed ids,
    // the epoch and the cap are those the pool worked with. If one of them moved, the texts are
    // merged instead, with fresh checks.
    if (warmed.cache && !departedMoved && isDescriptionCacheEmpty() && metadataInvalidationEpoch == invalidationEpoch &&
        cap() == limit) {
        descriptionsLowercased = std::exchange(*warmed.cache, {});
        descriptionAccessOrder = std::move(warmed.order);
        logMemoryAudit(QStringLiteral("description-cache-warm"));
        co_return;
    }
    // Ids that departed during the preparation are still among the texts, and the staleness check
    // knows invalidations but not departures.
    if (departedMoved) {
        warmed.texts.removeIf(
            [&scope](QHash<QString, QString>::iterator entry) { return scope->departed.contains(entry.key()); });
    }
    // Passes the epoch from the start of the warm, so that texts invalidated at any time since
    // then are refused.
    storeWarmedDescriptions(warmed.texts, epoch);
}

SearchMetadataCache::WarmedDescriptions SearchMetadataCache::prepareWarmedDescriptions(
    const QStringList& assetIDs, const QHash<QString, std::optional<QString>>& infos,
    const QHash<QString, sources::ScreenshotContext>& contexts, const QSet<QString>& departed,
    const DescriptionStaleness& staleness, qsizetype cap) {
    WarmedDescriptions warmed;
    warmed.texts.reserve(assetIDs.size());
    for (const QString& id : assetIDs) {
        if (departed.contains(id)) continue;
        const auto info = infos.constFind(id);
        // An id without an entry and an id whose entry holds no description are treated alike.
        const std::optional<QString> description = info == infos.constEnd() ? std::nullopt : *info;
        const auto found = contexts.constFind(id);
        const std::optional<sources::ScreenshotContext> context =
            found == contexts.constEnd() ? std::nullopt : std::optional<sources::ScreenshotContext>(*found);
        // An id with neither description nor context gets an entry as well, so the next refresh
        // does not count it as missing and read it again.
        warmed.texts.insert(id, normalizeSearchText(makeSupplementalText(description, context)));
    }
    if (cap < 0) return warmed;
    // What storing the texts into an empty cache makes of it.
    QHash<QString, QString> cache;
    // Uses the same routine as the merge into the live cache, so a takeover gives the result that
    // storing the texts directly would have given.
    storeDescriptions(cache, warmed.order, warmed.texts, staleness, cap);
    warmed.cache = std::move(cache);
    return warmed;
}

void SearchMetadataCache::storeDescriptions(QHash<QString, QString>& cache, AccessOrder& order,
                                            const QHash<QString, QString>& texts, const DescriptionStaleness& staleness,
                                            qsizetype cap) {
    // Two kinds of text are passed over: those invalidated since their read began, and those whose
    // id already has an entry.
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        if (!staleness.isStale(it.key()) && !cache.contains(it.key())) cache.insert(it.key(), it.value());
    // Ids refused as stale are touched too; trimCache filters out ids without an entry when it has
    // to drop something.
    order.touch(texts.keys());
    trimCache(cache, order, cap);
}

// Stores into the live cache, judging the texts by the invalidation epochs and the cap as they are
// now rather than as they were when the pool started.
void SearchMetadataCache::storeWarmedDescriptions(const QHash<QString, QString>& texts, std::uint64_t epoch) {
    storeDescriptions(descriptionsLowercased, descriptionAccessOrder, texts,
                      DescriptionStaleness{epoch, fullMetadataInvalidationEpoch, metadataInvalidationEpochsByAssetID}, cap());
    logMemoryAudit(QStringLiteral("description-cache-warm"));
}

// MARK: Reset, audit and invalidation

void SearchMetadataCache::reset() {
    // A cancelled warm checks its token after a suspension and before it stores, so it does not
    // refill the maps cleared below.
    cancelWarms(warmTask, m_earlierWarmTasks);
    cancelWarms(descriptionWarmTask, m_earlierDescriptionWarmTasks);
    ocrTextLowercased.clear();
    descriptionsLowercased.clear();
    lexicalScanRecords.clear();
    metadataInvalidationEpochsByAssetID.clear();
    textAccessOrder.clear();
    descriptionAccessOrder.clear();
    // Every text load begun before the reset is stale; the per-asset entries are covered by that.
    fullOCRTextInvalidationEpoch = ++ocrTextEpoch;
    // Entries made before the reset have lower epochs than the new full one, so they no longer
    // decide anything.
    ocrTextEpochsByAssetID.clear();
}

// The counts are taken here; the process's memory is read on the pool, since the kernel walks every
// mapping of a large process to report it, which takes milliseconds.
void SearchMetadataCache::logMemoryAudit(const QString& label) const {
    const SearchTokenIndex& index = m_corpusIndex.textIndex();
    // The callback is optional; without it the count is reported as 0.
    const qsizetype pendingSemantic = m_pendingSemanticRegistrations ? m_pendingSemanticRegistrations() : 0;
    QString counts = QStringLiteral(" assets=%1 registry=%2 ocrText=%3 descriptions=%4 tokenIndex=%5 indexedAssets=%6 "
                                    "pendingSemantic=%7")
                         .arg(qsizetype(m_corpusIndex.currentAssets().size()))
                         .arg(m_corpusIndex.assetRegistry().size())
                         .arg(ocrTextLowercased.size())
                         .arg(descriptionsLowercased.size())
                         .arg(index.tokenCount())
                         .arg(index.indexedAssetCount())
                         .arg(pendingSemantic);
    // The label and the counts are captured by value and this is not, so the line can still be
    // logged after the cache is gone.
    Executor::pool().post([label, counts = std::move(counts)] {
        logIndexing(memoryAuditLine(label, sampleMemoryFootprint()) + counts);
    });
}

// Drops cached descriptions and scan records, for the given ids or, without a list, for
// everything. The raised epoch turns away reads already under way: if a warm began at epoch 4 and
// this call gives id a epoch 5, the warm's text for a is refused while its text for b is stored.
// An empty list drops nothing but still raises the epoch.
void SearchMetadataCache::invalidateMetadata(const std::optional<QStringList>& assetIDs) {
    const std::uint64_t epoch = ++metadataInvalidationEpoch;
    if (assetIDs) {
        for (const QString& id : *assetIDs) {
            metadataInvalidationEpochsByAssetID.insert(id, epoch);
            descriptionsLowercased.remove(id);
            lexicalScanRecords.remove(id);
        }
        return;
    }
    // The full epoch is at least as high as each per-asset one, so the per-asset entries can be
    // cleared without letting an older read through.
    fullMetadataInvalidationEpoch = epoch;
    metadataInvalidationEpochsByAssetID.clear();
    descriptionsLowercased.clear();
    lexicalScanRecords.clear();
    descriptionAccessOrder.clear();
}

// Applies the test used by storeDescriptions to a single id, given the epoch at which its read
// began.
bool SearchMetadataCache::isDescriptionWriteStale(const QString& assetID, std::uint64_t readEpoch) const {
    return DescriptionStaleness{readEpoch, fullMetadataInvalidationEpoch, metadataInvalidationEpochsByAssetID}.isStale(assetID);
}

// The comparison is strict: a read that began at the very epoch of an invalidation started after
// it, and so is not stale.
bool SearchMetadataCache::DescriptionStaleness::isStale(const QString& assetID) const {
    if (readEpoch < fullInvalidationEpoch) return true;
    const auto it = invalidationEpochsByAssetID.constFind(assetID);
    return it != invalidationEpochsByAssetID.constEnd() && readEpoch < *it;
}

// The order has to be empty as well, because a takeover replaces both and would lose ids that the
// order still tracks.
bool SearchMetadataCache::isDescriptionCacheEmpty() const {
    return descriptionsLowercased.isEmpty() && descriptionAccessOrder.isEmpty();
}

// Works like invalidateMetadata for recognised texts, and also takes the ids out of the token
// index, so that searches do not match the old words.
void SearchMetadataCache::invalidateOCRTexts(const std::optional<QStringList>& assetIDs) {
    const std::uint64_t epoch = ++ocrTextEpoch;
    SearchTokenIndex& index = m_corpusIndex.textIndex();
    if (assetIDs) {
        // Made a set so that a repeated id is handled once and the access order can drop the ids
        // in a single call.
        const QSet<QString> ids(assetIDs->cbegin(), assetIDs->cend());
        for (const QString& id : ids) {
            ocrTextEpochsByAssetID.insert(id, epoch);
            ocrTextLowercased.remove(id);
            lexicalScanRecords.remove(id);
            index.removeFromTextIndex(id);
        }
        textAccessOrder.remove(ids);
        return;
    }
    // Raising the full epoch makes each load begun earlier stale, whichever ids it covers, so the
    // per-asset entries are no longer needed.
    fullOCRTextInvalidationEpoch = epoch;
    ocrTextEpochsByAssetID.clear();
    ocrTextLowercased.clear();
    lexicalScanRecords.clear();
    textAccessOrder.clear();
    index.clear();
}

// With a full invalidation at 7 and id a invalidated at 9, a read from epoch 8 is stale for a but
// not for b, and one from epoch 6 is stale for both.
bool SearchMetadataCache::isOCRTextWriteStale(const QString& assetID, std::uint64_t readEpoch) const {
    if (readEpoch < fullOCRTextInvalidationEpoch) return true;
    const auto it = ocrTextEpochsByAssetID.constFind(assetID);
    return it != ocrTextEpochsByAssetID.constEnd() && readEpoch < *it;
}

} // namespace glimmerdeck::search
