#pragma once

#include "analysis/OCRService.h"
#include "library/LibraryMaintenanceService.h"
#include "library/QueryService.h"
#include "processing/PhotosPersisting.h"
#include "processing/SearchIndexCatalogProviding.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

#include <functional>
#include <memory>
#include <utility>

namespace glimmerdeck::processing {

// The catalogues as the app's stores hold them. The referenced services must outlive the catalog.
class LiveSearchIndexCatalog final : public SearchIndexCatalogProviding {
public:
    struct Services {
        // Retries the pending index deletions and lists the ids that still wait.
        library::LibraryMaintenanceService& maintenance;
        ChromaEmbeddingStore& embeddingStore;
        OCRService& ocr;
        library::QueryService& query;
        SemanticSearchService& semanticSearch;
        // Whether the SigLIP 2 model files resolve.
        std::function<bool()> siglipArtifactsResolve;
    };

    // `fingerprintPersistence` is the same repository the processing runner persists through.
    LiveSearchIndexCatalog(std::shared_ptr<PhotosPersisting> fingerprintPersistence, Services services)
        : fingerprintPersistence(std::move(fingerprintPersistence)), m_services(std::move(services)) {}

    QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() override;
    QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() override;
    QCoro::Task<QSet<QString>> rebuildProcessingMarkers(QStringList assetIds) override {
        return m_services.query.rebuildProcessingMarkers(std::move(assetIds));
    }

    const std::shared_ptr<PhotosPersisting> fingerprintPersistence;

private:
    // Every key of "ocr_cache", then those whose text is not blank.
    QCoro::Task<std::pair<EmbeddingCatalogSnapshot, EmbeddingCatalogSnapshot>> recognisedTextCatalogs();

    Services m_services;
};

} // namespace glimmerdeck::processing
