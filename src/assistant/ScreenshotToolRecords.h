#pragma once

#include "library/ScreenshotSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records the query service fills for the assistant tools; the tool catalogue encodes them with
// the field names as JSON keys, in declaration order. Dates are ISO 8601 texts in UTC ("…Z").
namespace glimmerdeck::assistant {

struct StatusPhotosLibrary {
    bool enabled = false;
    qint64 loadedCount = 0;
    bool hasLoadedAllPhotos = false;
    bool canLoadMorePhotos = false;
    bool isInitialLoad = false;
    qint64 loadedDays = 0;
    std::optional<QString> loadedRange;

    friend bool operator==(const StatusPhotosLibrary&, const StatusPhotosLibrary&) = default;
};

struct StatusSearch {
    bool semanticReady = false;
    bool semanticModelLoaded = false;
    bool semanticPendingLoad = false;
    qint64 semanticRegisteredAssetCount = 0;
    qint64 semanticQueryCacheCount = 0;
    bool siglip2ModelLoaded = false;
    bool siglip2Unavailable = false;
    qint64 siglip2IndexedAssetCount = 0;
    // "ready", or why semantic (text-embedding) or visual (SigLIP 2) search is not ready yet:
    // "notInstalled", "notLoaded", "downloading", "loading" or "failed". Text search needs neither.
    QString semanticSearchState;
    QString visualSearchState;

    friend bool operator==(const StatusSearch&, const StatusSearch&) = default;
};

struct GlimmerdeckStatusResult {
    qint64 totalLoadedCount = 0;
    qint64 processedLoadedCount = 0;
    qint64 notFullyIndexedCount = 0;
    StatusPhotosLibrary photosLibrary;
    StatusSearch search;
    std::optional<QString> searchCoverageWarning;
    std::optional<QString> photoCoverageWarning;
    // Which kinds of search are not ready yet and why, in the status line's words.
    std::optional<QString> searchReadinessWarning;
    // Loaded files that cannot be read as images: handled, not searchable, and left out of
    // `notFullyIndexedCount`; the names of the first of them.
    qint64 failedLoadedCount = 0;
    QStringList failedScreenshots;
    // Why indexing does not go on for now (a full disk), in the status line's words.
    std::optional<QString> indexingWarning;
    // While a damaged store is rebuilt: the status line's "Rebuilding the index: <done> of <total>…".
    std::optional<QString> indexRebuild;
    QString updatedAt;

    friend bool operator==(const GlimmerdeckStatusResult&, const GlimmerdeckStatusResult&) = default;
};

// A compact description of one screenshot (ScreenshotService::ScreenshotReference).
struct ScreenshotReference {
    QString assetId;
    QString filename;
    QString sourceKind; // "photos" or "folder"
    QString createdAt;
    std::optional<QString> appName;
    std::optional<QString> sourceURL;
    std::optional<QString> summary;
    std::optional<QString> ocrPreview;

    friend bool operator==(const ScreenshotReference&, const ScreenshotReference&) = default;
};

struct RelatedScreenshotsResult {
    ScreenshotReference source;
    QList<ScreenshotReference> related;
    int totalFound = 0;
    QString mode; // "visual", "semantic" or "combined"
    QString suggestion;

    friend bool operator==(const RelatedScreenshotsResult&, const RelatedScreenshotsResult&) = default;
};

struct ScreenshotContextWindowResult {
    ScreenshotReference target;
    QList<ScreenshotReference> before; // oldest first
    QList<ScreenshotReference> after;  // oldest first
    int totalFound = 0;
    QString suggestion;

    friend bool operator==(const ScreenshotContextWindowResult&, const ScreenshotContextWindowResult&) = default;
};

// One internal hit of the screenshot search and of the fetch by date.
struct ScreenshotSearchResult {
    QString filename;
    std::optional<QString> description;
    std::optional<QString> ocrText;
    double score = 0;
    int lexicalTier = 0;
    std::optional<QString> createdAt;
    std::optional<QString> appName;
    library::ScreenshotSource asset;

    friend bool operator==(const ScreenshotSearchResult&, const ScreenshotSearchResult&) = default;
};

// The record of "screenshots_search", "screenshots_fetch_by_date" and "screenshots_text_search"
// (ScreenshotService::SearchResult).
struct ScreenshotServiceSearchResult {
    QString filename;
    std::optional<QString> description;
    std::optional<QString> ocrText;
    double score = 0;
    QString createdAt;
    std::optional<QString> appName;
    QString assetId;
    QString instructions;
    std::optional<QString> sourceKind;
    std::optional<QString> matchSource;
    std::optional<QString> matchSnippet;
    QStringList matchedTerms;

    friend bool operator==(const ScreenshotServiceSearchResult&, const ScreenshotServiceSearchResult&) = default;
};

// ScreenshotService::ScreenshotsByDateResult.
struct ScreenshotsByDateResult {
    QList<ScreenshotServiceSearchResult> screenshots;
    int totalCount = 0;
    QString dateRange;
    QString query; // the date query as received

    friend bool operator==(const ScreenshotsByDateResult&, const ScreenshotsByDateResult&) = default;
};

// ScreenshotService::ContextItem.
struct ContextItem {
    QString assetId;
    std::optional<QString> summary;
    std::optional<QString> appName;
    std::optional<QString> sourceURL;
    QString timestamp;
    std::optional<QString> ocrPreview;
    QString relevanceHint;

    friend bool operator==(const ContextItem&, const ContextItem&) = default;
};

// ScreenshotService::ContextualRelevanceResult.
struct ContextualRelevanceResult {
    QString topic;
    QList<ContextItem> matchingScreenshots;
    int totalFound = 0;
    QString suggestion;

    friend bool operator==(const ContextualRelevanceResult&, const ContextualRelevanceResult&) = default;
};

} // namespace glimmerdeck::assistant
