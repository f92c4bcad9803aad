#pragma once

#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"
#include "library/ScreenshotSourceSet.h"
#include "search/SearchTokenIndex.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace glimmerdeck::search {

// The search engine's in-memory picture of the library: the registry of known assets, the caller's
// current asset list, the token index over recognised text, the date strings and duplicate
// signatures per asset, and the generation that tells asynchronous work the asset list was replaced
// while it ran. Nothing is persisted. Main thread only.
class SearchCorpusIndex {
public:
    SearchCorpusIndex() = default;
    SearchCorpusIndex(const SearchCorpusIndex&) = delete;
    SearchCorpusIndex& operator=(const SearchCorpusIndex&) = delete;

    // Registry: every asset the engine knows, by asset id. The cached id set, when present, is
    // exactly its key set.
    const QHash<QString, library::ScreenshotSource>& assetRegistry() const { return m_assetRegistry; }
    const std::optional<QSet<QString>>& cachedAssetRegistryIDs() const { return m_cachedAssetRegistryIDs; }
    // Inserts or replaces; the id joins the cached set when there is one.
    void registerAsset(const library::ScreenshotSource& asset);
    // The id leaves the registry and the cached set when there is one.
    void unregisterAsset(const QString& assetID);
    // The registry becomes `registry`, whose key set `ids` becomes the cached set.
    void replaceAssetRegistry(QHash<QString, library::ScreenshotSource> registry, QSet<QString> ids);
    // The cached set, computed from the registry and kept when absent.
    const QSet<QString>& currentRegistryIDs();
    // The registered assets of the ids, each once, in order of first appearance.
    library::ScreenshotSourceSet assetsForIDs(const QStringList& assetIDs) const;

    // The caller's current asset list in display order: the corpus searches run over.
    const library::ScreenshotSourceSet& currentAssets() const { return m_currentAssets; }
    // The list replaced may be the last copy of a large library: it is let go of on the pool.
    void setCurrentAssets(library::ScreenshotSourceSet assets);

    // Date strings per asset and the marks of the build that made them.
    const QHash<QString, QStringList>& dateCache() const { return m_dateCache; }
    void setDateCache(QHash<QString, QStringList> dateCache) { m_dateCache = std::move(dateCache); }
    std::optional<std::uint64_t> dateCacheBuiltForAssetGeneration() const { return m_dateCacheBuiltForAssetGeneration; }
    void setDateCacheBuiltForAssetGeneration(std::optional<std::uint64_t> generation) {
        m_dateCacheBuiltForAssetGeneration = generation;
    }
    qsizetype dateCacheBuiltForAssetCount() const { return m_dateCacheBuiltForAssetCount; }
    void setDateCacheBuiltForAssetCount(qsizetype count) { m_dateCacheBuiltForAssetCount = count; }
    // The running date-cache build; null when none runs.
    const std::shared_ptr<TaskHandle>& dateCacheTask() const { return m_dateCacheTask; }
    void setDateCacheTask(std::shared_ptr<TaskHandle> task) { m_dateCacheTask = std::move(task); }

    // The token index over recognised text.
    SearchTokenIndex& textIndex() { return m_textIndex; }
    const SearchTokenIndex& textIndex() const { return m_textIndex; }

    // Duplicate signatures per asset (equal signatures mark duplicates), the ids waiting for a
    // refresh and the running refresh loop (null when none runs).
    const QHash<QString, QString>& duplicateSignatureByAssetID() const { return m_duplicateSignatureByAssetID; }
    void setDuplicateSignatureByAssetID(QHash<QString, QString> signatures) {
        m_duplicateSignatureByAssetID = std::move(signatures);
    }
    const QSet<QString>& pendingDuplicateSignatureAssetIDs() const { return m_pendingDuplicateSignatureAssetIDs; }
    void setPendingDuplicateSignatureAssetIDs(QSet<QString> ids) { m_pendingDuplicateSignatureAssetIDs = std::move(ids); }
    const std::shared_ptr<TaskHandle>& duplicateSignatureRefreshTask() const { return m_duplicateSignatureRefreshTask; }
    void setDuplicateSignatureRefreshTask(std::shared_ptr<TaskHandle> task) {
        m_duplicateSignatureRefreshTask = std::move(task);
    }

    // Grows by one on every full replacement of the asset list, never on single additions or removals.
    std::uint64_t assetGeneration() const { return m_assetGeneration; }
    void advanceAssetGeneration() { ++m_assetGeneration; }

    // Back to the initial state: running tasks cancelled and dropped, everything emptied,
    // generation 0.
    void reset();

private:
    QHash<QString, library::ScreenshotSource> m_assetRegistry;
    std::optional<QSet<QString>> m_cachedAssetRegistryIDs;
    library::ScreenshotSourceSet m_currentAssets;
    QHash<QString, QStringList> m_dateCache;
    std::optional<std::uint64_t> m_dateCacheBuiltForAssetGeneration;
    qsizetype m_dateCacheBuiltForAssetCount = 0;
    SearchTokenIndex m_textIndex;
    QHash<QString, QString> m_duplicateSignatureByAssetID;
    QSet<QString> m_pendingDuplicateSignatureAssetIDs;
    std::shared_ptr<TaskHandle> m_duplicateSignatureRefreshTask;
    std::uint64_t m_assetGeneration = 0;
    std::shared_ptr<TaskHandle> m_dateCacheTask;
};

} // namespace glimmerdeck::search
