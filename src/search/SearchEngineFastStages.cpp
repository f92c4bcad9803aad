#include "search/SearchEngine.h"

#include "core/AsyncKit.h"
#include "search/DescriptionMatching.h"
#include "search/SearchableTexts.h"

#include <QSet>

#include <optional>
#include <utility>

namespace glimmerdeck::search {

namespace {

QStringList idsOf(const library::ScreenshotSourceSet& assets) {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(assets.size()));
    for (const library::ScreenshotSource& asset : assets) ids.append(asset.id());
    return ids;
}

// The ids among `ids` without cached recognised text that this stage has not asked for yet; they
// join `requested`, so that an asset without any text is asked for once per stage.
QStringList takeMissing(const QStringList& ids, const QHash<QString, QString>& cached, QSet<QString>& requested) {
    QStringList missing;
    for (const QString& id : ids) {
        if (cached.contains(id) || requested.contains(id)) continue;
        requested.insert(id);
        missing.append(id);
    }
    return missing;
}

} // namespace

QCoro::Task<std::optional<QHash<QString, QString>>>
SearchEngine::loadColdTexts(QStringList assetIDs, std::uint64_t assetGeneration, std::uint64_t readEpoch,
                            CancellationToken token) {
    if (assetIDs.isEmpty()) co_return QHash<QString, QString>();
    auto reading = m_dependencies.metadata->ocrTexts(assetIDs);
    const QHash<QString, QString> texts = co_await std::move(reading);
    markLaunchPhase(LaunchPhase::coldTextPreparationBegin);
    auto preparation = runOn(Executor::pool(), [texts] { return SearchMetadataCache::prepareTextIndexUpdates(texts); });
    SearchMetadataCache::PreparedTexts prepared = co_await std::move(preparation);
    markLaunchPhase(LaunchPhase::coldTextPreparationEnd);
    if (!isStillCurrent(token, assetGeneration)) co_return std::nullopt;

    // A text recognised again while this load ran is not merged: the next search loads the new one.
    // Only assets the token index lacks are indexed; the others were evicted from the text cache
    // while their postings stayed.
    SearchMetadataCache& cache = *m_metadataCache;
    QHash<QString, QString> current;
    for (auto it = prepared.normalizedTexts.cbegin(); it != prepared.normalizedTexts.cend(); ++it)
        if (!cache.isOCRTextWriteStale(it.key(), readEpoch)) current.insert(it.key(), it.value());
    QList<TextIndexUpdate> updates;
    for (TextIndexUpdate& update : prepared.updates)
        if (current.contains(update.id) && !m_corpusIndex.textIndex().isIndexed(update.id))
            updates.append(std::move(update));
    cache.ingestOCRTexts(current, updates);
    markLaunchPhase(LaunchPhase::coldTextPreparationApplied);
    co_return current;
}

QCoro::Task<TextMatchMap> SearchEngine::runLexicalStage(QString query,
                                                        library::ScreenshotSourceSet assets,
                                                        std::uint64_t assetGeneration,
                                                        bool allowsExhaustiveLexicalScan,
                                                        CancellationToken token) {
    if (query.isEmpty()) co_return TextMatchMap();
    const QStringList ids = idsOf(assets);
    SearchMetadataCache& cache = *m_metadataCache;
    const std::uint64_t readEpoch = cache.ocrTextEpoch;
    QSet<QString> requested;
    QHash<QString, QString> loaded;
    // Loads what `ids` lack into `loaded`; false when the execution stopped being current.
    const auto load = [&](QStringList wanted) -> QCoro::Task<bool> {
        auto loading = loadColdTexts(takeMissing(wanted, cache.ocrTextLowercased, requested), assetGeneration,
                                     readEpoch, token);
        const auto texts = co_await std::move(loading);
        if (!texts) co_return false;
        for (auto it = texts->cbegin(); it != texts->cend(); ++it) loaded.insert(it.key(), it.value());
        co_return true;
    };
    // The texts classified: the cache with this stage's loads, which the cache may since have
    // evicted again, less what was recognised again meanwhile.
    const auto workingTexts = [&] {
        QHash<QString, QString> texts = cache.ocrTextLowercased;
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
            if (!texts.contains(it.key()) && !cache.isOCRTextWriteStale(it.key(), readEpoch))
                texts.insert(it.key(), it.value());
        return texts;
    };

    // The ids the token index lacks are loaded and indexed first, so that the index can narrow the
    // candidates; then only the candidates' missing texts are loaded, and every missing text only
    // for an exhaustive pass.
    // Only ids the index lacked can be indexed from the cache, so only they are looked at.
    const QStringList unindexed = m_lexicalStageMatcher.unindexedIDs(ids);
    auto loadingUnindexed = load(unindexed);
    if (!co_await std::move(loadingUnindexed)) co_return TextMatchMap();
    cache.indexCachedOCRTexts(unindexed);
    auto loadingCandidates = load(m_lexicalStageMatcher.candidateIDs(query, ids));
    if (!co_await std::move(loadingCandidates)) co_return TextMatchMap();

    LexicalStageMatcher::CandidateMatches first = m_lexicalStageMatcher.matchCandidates(
        query, ids, workingTexts(), allowsExhaustiveLexicalScan, token);
    TextMatchMap result = std::move(first.matches);
    if (first.needsExhaustivePass) {
        auto loadingAll = load(ids);
        if (!co_await std::move(loadingAll)) co_return TextMatchMap();
        result = m_lexicalStageMatcher.matchAll(query, ids, workingTexts(), token);
    }
    SearchMetadataCache::trimCache(cache.ocrTextLowercased, cache.textAccessOrder, cache.cap());
    co_return result;
}

QCoro::Task<QHash<QString, bool>> SearchEngine::runDescriptionStage(QString query, library::ScreenshotSourceSet assets,
                                                                    std::uint64_t assetGeneration,
                                                                    CancellationToken token) {
    if (query.isEmpty()) co_return QHash<QString, bool>();
    const QStringList ids = idsOf(assets);
    SearchMetadataCache& cache = *m_metadataCache;
    QHash<QString, QString> texts = cache.descriptionsLowercased;
    const std::uint64_t readEpoch = cache.metadataInvalidationEpoch;
    QStringList missing;
    for (const QString& id : ids)
        if (!texts.contains(id)) missing.append(id);

    if (!missing.isEmpty()) {
        auto infosLoad = m_dependencies.metadata->screenshotInfos(missing);
        auto contextsLoad = m_dependencies.metadata->contexts(missing);
        const QHash<QString, std::optional<QString>> infos = co_await std::move(infosLoad);
        const QHash<QString, sources::ScreenshotContext> contexts = co_await std::move(contextsLoad);
        if (!isStillCurrent(token, assetGeneration)) co_return QHash<QString, bool>();
        for (const QString& id : std::as_const(missing)) {
            const auto context = contexts.constFind(id);
            const QString text = normalizeSearchText(makeSupplementalText(
                infos.value(id),
                context == contexts.cend() ? std::nullopt : std::optional<sources::ScreenshotContext>(*context)));
            texts.insert(id, text);
            // An invalidation during the load is not undone by a late write.
            if (!cache.descriptionsLowercased.contains(id) && !isDescriptionWriteStale(id, readEpoch))
                cache.descriptionsLowercased.insert(id, text);
        }
        cache.descriptionAccessOrder.touch(missing);
    }

    QHash<QString, bool> matches = matchDescriptions(texts, query, ids, token);
    SearchMetadataCache::trimCache(cache.descriptionsLowercased, cache.descriptionAccessOrder, cache.cap());
    co_return matches;
}

} // namespace glimmerdeck::search
