/*
 * Answers a search for several terms by scanning one prepared record per asset. Records come from
 * the metadata cache where possible; the rest are built from freshly loaded texts, infos and
 * contexts and then cached, unless an invalidation arrived meanwhile. Ids, assets and records are
 * kept in the same order, so the index in a scan hit leads to all three.
 */
#include "search/SearchEngine.h"

#include "search/SearchLexicalScan.h"
#include "search/SearchableTexts.h"

namespace glimmerdeck::search {

// Returns only the records built by this call, not those in `cachedRecords`, so the caller has to
// combine the two. A repeated id is loaded and built once.
QCoro::Task<QHash<QString, SearchLexicalScanRecord>>
SearchEngine::ensureLexicalScanRecords(QStringList assetIDs, QHash<QString, SearchLexicalScanRecord> cachedRecords) {
    QStringList missing;
    QSet<QString> seen;
    for (const QString& id : assetIDs)
        if (!cachedRecords.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            missing.append(id);
        }
    if (missing.isEmpty()) co_return QHash<QString, SearchLexicalScanRecord>();

    // Read before loading: an invalidation that lands while the loads run keeps their records out.
    const std::uint64_t startEpoch = m_metadataCache->metadataInvalidationEpoch;
    // Recognised text has its own epoch, so a text written during the loads is detected even when
    // the metadata epoch did not move.
    const std::uint64_t startOCRTextEpoch = m_metadataCache->ocrTextEpoch;
    // Expires with the engine. The coroutine can resume after the engine is gone, so this is
    // tested before members are used again below.
    const std::weak_ptr<const int> alive = m_alive;
    const std::shared_ptr<SearchMetadataProviding> metadata = m_dependencies.metadata;
    // All three loads are created before the first is awaited, so they can overlap instead of
    // queueing.
    auto ocrLoad = metadata->ocrTexts(missing);
    auto infoLoad = metadata->screenshotInfos(missing);
    auto contextLoad = metadata->contexts(missing);
    const QHash<QString, QString> ocrTexts = co_await std::move(ocrLoad);
    const QHash<QString, std::optional<QString>> infos = co_await std::move(infoLoad);
    const QHash<QString, sources::ScreenshotContext> contexts = co_await std::move(contextLoad);
    if (alive.expired()) co_return QHash<QString, SearchLexicalScanRecord>();

    QList<SearchLexicalScanBuildInput> inputs;
    inputs.reserve(missing.size());
    for (const QString& id : missing) {
        SearchLexicalScanBuildInput input;
        input.assetID = id;
        if (const auto it = ocrTexts.constFind(id); it != ocrTexts.constEnd()) input.ocrText = *it;
        // Normalised text and tokens that already exist are handed to the builder beside the raw
        // text.
        if (const auto it = m_metadataCache->ocrTextLowercased.constFind(id);
            it != m_metadataCache->ocrTextLowercased.constEnd())
            input.cachedNormalizedOCRText = *it;
        input.cachedOCRTokens = m_corpusIndex.textIndex().assetTokens(id);
        input.infoText = infos.value(id);
        std::optional<sources::ScreenshotContext> context;
        if (const auto it = contexts.constFind(id); it != contexts.constEnd()) context = *it;
        input.supplementalText = makeSupplementalText(input.infoText, context);
        inputs.append(std::move(input));
    }
    auto building = buildLexicalScanRecords(std::move(inputs));
    QHash<QString, SearchLexicalScanRecord> built = co_await std::move(building);
    // The finished records are still returned, but without an engine there is no cache to put them
    // in.
    if (alive.expired()) co_return built;

    SearchMetadataCache& cache = *m_metadataCache;
    for (auto it = built.cbegin(); it != built.cend(); ++it) {
        const QString& id = it.key();
        // With a start epoch of 7, an asset invalidated at 8 is skipped because 7 < 8, while one
        // without an entry compares against 0 and is stored. A skipped record still reaches the
        // caller; it is only kept out of the cache.
        if (cache.lexicalScanRecords.contains(id) || startEpoch < cache.fullMetadataInvalidationEpoch ||
            startEpoch < cache.metadataInvalidationEpochsByAssetID.value(id, 0) ||
            cache.isOCRTextWriteStale(id, startOCRTextEpoch))
            continue;
        cache.lexicalScanRecords.insert(id, it.value());
    }
    co_return built;
}

// Returns at most `limit` results, ordered by term and then by the scan's order within a term.
QCoro::Task<QList<library::SearchResult>> SearchEngine::lexicalSearchResults(QStringList terms,
                                                                             QList<library::ScreenshotSource> assets,
                                                                             int limit) {
    terms.removeIf([](const QString& term) { return term.isEmpty(); });
    if (terms.isEmpty() || assets.isEmpty() || limit <= 0) co_return QList<library::SearchResult>();

    QStringList ids;
    ids.reserve(assets.size());
    for (const auto& asset : assets) ids.append(asset.id());
    // A copy, so cache changes during the wait cannot remove a record: each id is found either
    // here or among the built ones.
    const QHash<QString, SearchLexicalScanRecord> cached = m_metadataCache->lexicalScanRecords;
    const std::weak_ptr<const int> alive = m_alive;
    auto ensuring = ensureLexicalScanRecords(ids, cached);
    const QHash<QString, SearchLexicalScanRecord> built = co_await std::move(ensuring);
    if (alive.expired()) co_return QList<library::SearchResult>();

    // One record per entry of `ids`, repeats included, because hit indexes must fit `ids` and
    // `assets` too.
    QList<SearchLexicalScanRecord> records;
    records.reserve(ids.size());
    for (const QString& id : ids) {
        if (const auto it = cached.constFind(id); it != cached.constEnd()) {
            records.append(*it);
        } else {
            records.append(built.value(id));
        }
    }
    auto scanning = scanLexicalRecords(terms, records, limit);
    const QList<QList<SearchLexicalScanHit>> hitsByTerm = co_await std::move(scanning);

    // The first term's hits fill the list first; an asset found again keeps its first hit.
    QList<SearchLexicalScanHit> taken;
    // Tracks ids and not indexes, so an asset listed twice in the input also appears once. With a
    // limit of 3, hits x, y for the first term and y, z, w for the second give x, y, z.
    QSet<QString> takenIDSet;
    for (const auto& hits : hitsByTerm) {
        for (const auto& hit : hits) {
            if (taken.size() >= limit) break;
            if (takenIDSet.contains(ids[hit.index])) continue;
            takenIDSet.insert(ids[hit.index]);
            taken.append(hit);
        }
    }
    // Recognised text is loaded only for the chosen hits, not for every asset scanned.
    QStringList takenIDs;
    for (const auto& hit : taken) takenIDs.append(ids[hit.index]);
    const std::shared_ptr<SearchMetadataProviding> metadata = m_dependencies.metadata;
    auto ocrLoad = metadata->ocrTexts(takenIDs);
    const QHash<QString, QString> ocrTexts = co_await std::move(ocrLoad);

    QList<library::SearchResult> results;
    results.reserve(taken.size());
    for (const auto& hit : taken) {
        const library::ScreenshotSource& asset = assets[hit.index];
        // Stays unset when the provider returned no text for the asset, which keeps that apart
        // from an empty text.
        std::optional<QString> ocrText;
        if (const auto it = ocrTexts.constFind(ids[hit.index]); it != ocrTexts.constEnd()) ocrText = *it;
        std::optional<QUrl> url;
        if (const auto* file = asset.customAsset()) url = file->url;
        results.append({asset, std::move(ocrText), records[hit.index].description, std::move(url), hit.score, hit.tier});
    }
    co_return results;
}

} // namespace glimmerdeck::search
