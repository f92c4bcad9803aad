#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "library/SearchResult.h"
#include "search/CorpusListing.h"
#include "search/DuplicateSignaturesProviding.h"
#include "search/HiddenAssetsPersisting.h"
#include "search/InteractiveSearchLeaseProviding.h"
#include "search/LexicalStageMatcher.h"
#include "search/LowOCRBackfillScheduling.h"
#include "search/SearchCorpusIndex.h"
#include "search/SearchExecutionSnapshot.h"
#include "search/SearchMetadataCache.h"
#include "search/SearchMetadataProviding.h"
#include "search/SearchRetrievalCoordinator.h"
#include "search/SemanticSearchProviding.h"
#include "search/TextMatchMap.h"
#include "search/VisualSearchProviding.h"
#include "sources/LibrarySearchEngine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace glimmerdeck::search {

// The one object through which the application searches the library: it owns the corpus index, the
// metadata cache and the retrieval coordinator, keeps them in step with the library's asset list and
// change notifications, and runs the staged search. Main thread; it never reports an error: unusable
// input or a failed dependency gives an empty answer.
class SearchEngine final : public sources::LibrarySearchEngine {
public:
    struct Dependencies {
        std::shared_ptr<SearchMetadataProviding> metadata;
        std::shared_ptr<SemanticSearchProviding> semantic;
        std::shared_ptr<VisualSearchProviding> visual;
        std::shared_ptr<HiddenAssetsPersisting> hiddenAssets;
        std::shared_ptr<LowOCRBackfillScheduling> lowOCRBackfill;
        std::shared_ptr<InteractiveSearchLeaseProviding> interactiveSearchLease;
        std::shared_ptr<DuplicateSignaturesProviding> duplicateSignatures;
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
    };
    // The change of one asset update: none, every asset (full), or the ids added. A full change
    // whose ids are known (`removedIDs` present, with the added ids and those whose asset changed)
    // is applied from them alone, to the same outcome as the rebuild from the whole list.
    struct AssetChange {
        enum class Kind { none, full, added };
        Kind kind = Kind::none;
        QSet<QString> addedIDs;
        std::optional<QSet<QString>> removedIDs;
        QSet<QString> updatedIDs;
        // The added and updated assets in list order, when the change was found id by id.
        library::ScreenshotSourceSet changedAssets;
    };
    // The change from `before` to `after`, id by id, and whether `after` holds each id once. Pure: runs
    // off the main thread. When `before` is known to hold each id once, a list with a few screenshots
    // of new ids put in is told from one pass over the two lists, without a table of the ids.
    static std::pair<AssetChange, bool> assetChangeBetween(const library::ScreenshotSourceSet& before,
                                                           const library::ScreenshotSourceSet& after,
                                                           bool beforeHoldsEachIDOnce);
    using Publish = std::function<void(SearchExecutionSnapshot)>;
    static constexpr int semanticSearchLimit = 6;

    // Observers go on `notifications` (the default centre in the app).
    explicit SearchEngine(Dependencies dependencies,
                          NotificationCenter& notifications = NotificationCenter::defaultCenter());
    ~SearchEngine() override;
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    SearchCorpusIndex& corpusIndex() { return m_corpusIndex; }
    SearchMetadataCache& metadataCache() { return *m_metadataCache; }
    SearchRetrievalCoordinator& retrievalCoordinator() { return *m_retrievalCoordinator; }
    const Dependencies& dependencies() const { return m_dependencies; }

    // Engine (SearchEngine.cpp).
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset);
    void resetMetadataCache() override;
    void resetRetrievalCoordinator() override;
    void resetCorpusIndex() override;
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) override;

    // Staged execution (SearchEngineExecution.cpp). `token` is the caller's task's cancellation.
    QCoro::Task<> executeSearch(QString query, library::ScreenshotSourceSet assets, std::uint64_t assetGeneration,
                                bool allowsExhaustiveLexicalScan, bool runsSlowStages, bool fastOnly, Publish publish,
                                CancellationToken token = {});
    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString query, int limit) override;
    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString query, int limit, CancellationToken token);

    // The assistant's text search (SearchEngineLexicalScan.cpp). ensureLexicalScanRecords builds the
    // records of the ids missing from `cachedRecords`, stores those no invalidation overtook, and
    // returns every record it built.
    QCoro::Task<QHash<QString, SearchLexicalScanRecord>>
    ensureLexicalScanRecords(QStringList assetIDs, QHash<QString, SearchLexicalScanRecord> cachedRecords);
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList terms,
                                                                   QList<library::ScreenshotSource> assets,
                                                                   int limit) override;

    // Corpus maintenance (SearchEngineMaintenance.cpp).
    // The library list changed: the change is found off the main thread and applied in one step that
    // costs what changed. Lists that arrive meanwhile are coalesced, the newest winning.
    void syncAssets(const library::ScreenshotSourceSet& assets);
    // The running sync; null when none runs.
    const std::shared_ptr<TaskHandle>& assetSyncTask() const { return m_assetSyncTask; }
    // A full change takes `listing` when it was made from `assets` already (off the main thread), else
    // makes it.
    void applyAssetUpdate(const library::ScreenshotSourceSet& assets, const AssetChange& change,
                          std::optional<CorpusListing> listing = std::nullopt);
    void registerAssets(const library::ScreenshotSourceSet& assets);
    void removeAssetFromIndex(const QString& assetID);
    void handleSearchMetadataChange(const std::optional<QStringList>& assetIDs);
    void handleOCRTextChange(const std::optional<QStringList>& assetIDs);
    bool isDescriptionWriteStale(const QString& assetID, std::uint64_t readEpoch) const;
    void scheduleDuplicateSignatureRefresh(const QSet<QString>& assetIDs);
    QCoro::Task<> ensureDateCache(library::ScreenshotSourceSet assets, std::uint64_t assetGeneration,
                                  CancellationToken token = {});

private:
    void installObservers(NotificationCenter& notifications);
    void applyKnownFullChange(const library::ScreenshotSourceSet& assets, const AssetChange& change);
    void setPendingAssetSync(library::ScreenshotSourceSet assets);
    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;

    // The stages of one execution (SearchEngineExecution.cpp, SearchEngineFastStages.cpp).
    bool isStillCurrent(const CancellationToken& token, std::uint64_t assetGeneration) const;
    QCoro::Task<> runSlowStages(QString query, library::ScreenshotSourceSet assets, std::uint64_t assetGeneration,
                                SearchExecutionSnapshot snapshot, Publish publish, CancellationToken token,
                                double startTime);
    QCoro::Task<TextMatchMap> runLexicalStage(QString query, library::ScreenshotSourceSet assets,
                                              std::uint64_t assetGeneration,
                                              bool allowsExhaustiveLexicalScan,
                                              CancellationToken token);
    // Loads the recognised texts of `assetIDs`, stores them in the metadata cache (indexing those
    // the token index lacks) and returns them normalised; nothing, and nothing stored, when the
    // execution stopped being current meanwhile.
    QCoro::Task<std::optional<QHash<QString, QString>>> loadColdTexts(QStringList assetIDs,
                                                                      std::uint64_t assetGeneration,
                                                                      std::uint64_t readEpoch,
                                                                      CancellationToken token);
    QCoro::Task<QHash<QString, bool>> runDescriptionStage(QString query, library::ScreenshotSourceSet assets,
                                                          std::uint64_t assetGeneration, CancellationToken token);
    QCoro::Task<library::ScreenshotSourceSet> runSemanticStage(QString query, library::ScreenshotSourceSet assets,
                                                               std::uint64_t assetGeneration, CancellationToken token);
    QCoro::Task<library::ScreenshotSourceSet> runVisualStage(QString query, std::uint64_t assetGeneration,
                                                             CancellationToken token);

    Dependencies m_dependencies;
    NotificationCenter& m_notifications;
    SearchCorpusIndex m_corpusIndex;
    std::unique_ptr<SearchMetadataCache> m_metadataCache;
    std::unique_ptr<SearchRetrievalCoordinator> m_retrievalCoordinator;
    LexicalStageMatcher m_lexicalStageMatcher{m_corpusIndex};
    QObject m_observerContext; // the engine is no QObject: its observers run in this object's thread
    NotificationObservation m_searchMetadataObserver;
    NotificationObservation m_siglip2UnloadObserver;
    NotificationObservation m_duplicateSignatureObserver;
    NotificationObservation m_ocrTextObserver;
    std::shared_ptr<TaskHandle> m_backfillTask;
    std::shared_ptr<TaskHandle> m_assetSyncTask;
    std::optional<library::ScreenshotSourceSet> m_pendingAssetSync;
    // Moves with every applied asset update, so that a change found over an older list is found again.
    std::uint64_t m_assetListVersion = 0;
    // The last list synced, shared, while it is known to hold each id once; none otherwise.
    library::ScreenshotSourceSet m_syncedListWithEachIDOnce;
    // Guards tasks that outlive the engine.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::search
