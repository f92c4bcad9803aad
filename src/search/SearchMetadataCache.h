#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "search/AccessOrder.h"
#include "search/CorpusListing.h"
#include "search/SearchLexicalScanRecord.h"
#include "search/TextIndexUpdate.h"
#include "sources/ScreenshotContext.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::search {

class SearchCorpusIndex;
class SearchMetadataProviding;

// The lower-cased texts lexical search compares queries with — recognised text and the descriptive
// text (visual description and capture context) — bounded by a cap that follows the library size and
// evicted least recently used first; it also feeds the token index from recognised text and warms
// both caches after asset-list changes. Main thread; loads and text preparation run elsewhere and
// hop back before touching the cache.
class SearchMetadataCache {
public:
    struct PreparedTexts {
        QHash<QString, QString> normalizedTexts;
        QList<TextIndexUpdate> updates;
    };

    // `pendingSemanticRegistrations` counts the retrieval coordinator's queue for the memory audit.
    SearchMetadataCache(SearchCorpusIndex& corpusIndex, SearchMetadataProviding& metadata,
                        std::shared_ptr<LaunchTimingMarking> launchTiming,
                        std::function<qsizetype()> pendingSemanticRegistrations);
    ~SearchMetadataCache();
    SearchMetadataCache(const SearchMetadataCache&) = delete;
    SearchMetadataCache& operator=(const SearchMetadataCache&) = delete;

    // capFor(current asset count, this machine's memory).
    qsizetype cap() const;
    // The asset count within [1500, max(25000, memory / 64 KiB)]: a large library keeps its texts in
    // memory while the machine has room for them, so that typing searches no text in the database.
    static qsizetype capFor(qsizetype assetCount, qint64 memoryBytes);

    static PreparedTexts prepareTextIndexUpdates(const QHash<QString, QString>& texts);
    void ingestOCRTexts(const QHash<QString, QString>& normalizedTexts, const QList<TextIndexUpdate>& updates);
    qsizetype indexCachedOCRTexts(const QStringList& assetIDs);
    static void trimCache(QHash<QString, QString>& map, AccessOrder& order, qsizetype cap);
    void trimSearchCaches();
    void refreshTextIndex(const CorpusListing& listing);
    void refreshDescriptionCache(const CorpusListing& listing);
    // Both refreshes for a change of the asset list known id by id, costing what changed: the
    // departed ids' texts, order entries and postings go, and the added ids that lack a text are
    // warmed by tasks that follow the running ones instead of replacing them, so that the caches end
    // up as after the refreshes over the whole list. Call it after the asset list was set, with the
    // generation the change moved on from: the warms begun at it go on without the departed ids,
    // where a generation moved otherwise makes them drop their result.
    void refreshForChange(const QSet<QString>& departed, const QStringList& added, std::uint64_t generationBefore);
    void reset();
    void logMemoryAudit(const QString& label) const;

    // Invalidation after a metadata change (ids absent: every asset); recognised texts stay.
    void invalidateMetadata(const std::optional<QStringList>& assetIDs);
    // A descriptive write whose load began at `readEpoch` is stale for the asset.
    bool isDescriptionWriteStale(const QString& assetID, std::uint64_t readEpoch) const;
    // Recognised text written again or removed (ids absent: every asset): the lower-cased text, its
    // access entry, its scan record and its postings go, and the asset's text epoch rises so that a
    // text load begun before is not merged.
    void invalidateOCRTexts(const std::optional<QStringList>& assetIDs);
    bool isOCRTextWriteStale(const QString& assetID, std::uint64_t readEpoch) const;

    QHash<QString, QString> ocrTextLowercased;
    QHash<QString, QString> descriptionsLowercased;
    QHash<QString, SearchLexicalScanRecord> lexicalScanRecords;
    std::uint64_t metadataInvalidationEpoch = 0;
    std::uint64_t fullMetadataInvalidationEpoch = 0;
    QHash<QString, std::uint64_t> metadataInvalidationEpochsByAssetID;
    std::uint64_t ocrTextEpoch = 0;
    std::uint64_t fullOCRTextInvalidationEpoch = 0;
    QHash<QString, std::uint64_t> ocrTextEpochsByAssetID;
    AccessOrder textAccessOrder;
    AccessOrder descriptionAccessOrder;
    std::shared_ptr<TaskHandle> warmTask;
    std::shared_ptr<TaskHandle> descriptionWarmTask;

private:
    // What the running warms answer for: the asset generation, carried on by the changes followed id by
    // id, and the ids those changes took out of the list since (an id listed again leaves the set).
    struct WarmScope {
        std::uint64_t generation = 0;
        QSet<QString> departed;
    };
    // The scope for a warm starting now: the running warms' while it answers the current generation.
    std::shared_ptr<WarmScope> currentWarmScope();
    // A warm's result still answers the asset list.
    bool isCurrent(const WarmScope& scope) const;

    // The steps of the warm tasks. `textEpoch` is `ocrTextEpoch` as read before the load.
    QCoro::Task<PreparedTexts> loadOCRTextsForIndexing(QStringList assetIDs, CancellationToken token);
    // Returns how many updates were applied; updates of texts invalidated since `textEpoch` or of ids
    // departed from `scope` are skipped.
    QCoro::Task<qsizetype> applyTextIndexUpdatesInBatches(QList<TextIndexUpdate> updates, qsizetype batchSize,
                                                          std::uint64_t textEpoch, std::shared_ptr<const WarmScope> scope,
                                                          CancellationToken token);
    QCoro::Task<> indexOCRTextsWithoutRetaining(QStringList assetIDs, std::shared_ptr<const WarmScope> scope,
                                                std::uint64_t textEpoch, CancellationToken token);
    QCoro::Task<> warmOCRTextCache(QStringList assetIDs, std::shared_ptr<const WarmScope> scope, std::uint64_t textEpoch,
                                   CancellationToken token);
    QCoro::Task<> warmDescriptionCache(QStringList assetIDs, std::shared_ptr<const WarmScope> scope, std::uint64_t epoch,
                                       CancellationToken token);
    // Whether a descriptive text read at `readEpoch` was invalidated since, by a copy of the epochs.
    struct DescriptionStaleness {
        std::uint64_t readEpoch = 0;
        std::uint64_t fullInvalidationEpoch = 0;
        QHash<QString, std::uint64_t> invalidationEpochsByAssetID;
        bool isStale(const QString& assetID) const;
    };
    // A warm's texts; with a cap given, also the cache storing them into an empty one makes, trimmed.
    struct WarmedDescriptions {
        QHash<QString, QString> texts;
        std::optional<QHash<QString, QString>> cache;
        AccessOrder order;
    };
    // Pure, for the pool; `cap` below zero: the texts alone.
    static WarmedDescriptions prepareWarmedDescriptions(const QStringList& assetIDs,
                                                        const QHash<QString, std::optional<QString>>& infos,
                                                        const QHash<QString, sources::ScreenshotContext>& contexts,
                                                        const QSet<QString>& departed,
                                                        const DescriptionStaleness& staleness, qsizetype cap);
    // Texts not stale join the cache, which keeps what it holds; all are touched, then the cache is trimmed.
    static void storeDescriptions(QHash<QString, QString>& cache, AccessOrder& order, const QHash<QString, QString>& texts,
                                  const DescriptionStaleness& staleness, qsizetype cap);
    void storeWarmedDescriptions(const QHash<QString, QString>& texts, std::uint64_t epoch);
    bool isDescriptionCacheEmpty() const;
    void startTextWarm(QStringList missing, bool retainsTexts, bool afterRunning);
    void startDescriptionWarm(QStringList missing, bool afterRunning);
    // Cancels the warm tasks of that kind, the latest and those it follows.
    static void cancelWarms(std::shared_ptr<TaskHandle>& latest, QList<std::shared_ptr<TaskHandle>>& earlier);
    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;

    SearchCorpusIndex& m_corpusIndex;
    SearchMetadataProviding& m_metadata;
    std::shared_ptr<LaunchTimingMarking> m_launchTiming;
    std::function<qsizetype()> m_pendingSemanticRegistrations;
    // Warm tasks that a later one follows; cancelled with it.
    QList<std::shared_ptr<TaskHandle>> m_earlierWarmTasks;
    QList<std::shared_ptr<TaskHandle>> m_earlierDescriptionWarmTasks;
    std::shared_ptr<WarmScope> m_warmScope;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::search
