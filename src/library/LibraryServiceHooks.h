#pragma once

#include "library/ScreenshotSource.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::library {

// What the marker, maintenance and reset code needs of services that live in other subsystems.
// Each is a narrow view; the owning subsystem provides the real one.

// What a request to recognise and cache a screenshot's text came to. Only the first two leave a
// text row behind; after the others the screenshot must be tried again later.
enum class TextRecognitionOutcome {
    alreadyCached, // a text row existed; nothing ran
    recognized,    // recognition ran on the loaded image and its text (possibly empty) is cached
    notStored,     // recognition ran but its text could not be cached
    imageNotLoaded,
    cancelled,
    failed,
};

// The text recognition service's cache of recognised text. None of these throws.
class TextRecognitionCache {
public:
    virtual ~TextRecognitionCache() = default;
    // Recognises and caches the text of the screenshot unless text for it is already cached.
    virtual QCoro::Task<TextRecognitionOutcome> recognizeAndCacheIfNeeded(ScreenshotSource source, QImage image) = 0;
    // Asset id → cached text (the empty text included); an empty map after a failure.
    virtual QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList assetIds) = 0;
    virtual QCoro::Task<> removeCachedText(QString assetId) = 0;
    virtual QCoro::Task<> clearAllCachedText() = 0;
};

// The capture-context service. Neither call throws.
class CaptureContextStore {
public:
    virtual ~CaptureContextStore() = default;
    virtual QCoro::Task<> captureContext(QString assetId, std::optional<QDateTime> captureDate) = 0;
    virtual QCoro::Task<> removeContext(QString assetId) = 0;
};

// The visual description service.
class VisualDescriptionRevisions {
public:
    virtual ~VisualDescriptionRevisions() = default;
    // Drops queued or in-flight description work for the asset.
    virtual QCoro::Task<> noteAssetRevision(QString assetId) = 0;
    // Hexadecimal SHA-256 of the current generation settings.
    virtual QString settingsDigest() const = 0;
};

// The vector side of a removal: semantic search and the vector store. Failures are answered with
// false, never thrown.
class VectorIndexDeletion {
public:
    virtual ~VectorIndexDeletion() = default;
    // On the semantic search service: forget the asset, delete its text vector (and its metadata row)
    // and, when that worked, invalidate cached query results.
    virtual QCoro::Task<bool> deleteTextEmbedding(QString assetId) = 0;
    // The asset's SigLIP 2 vectors and their metadata row.
    virtual QCoro::Task<bool> deleteVisualEmbedding(QString assetId) = 0;
};

} // namespace glimmerdeck::library

namespace glimmerdeck::library {

// What the persistent-store reset asks of model provisioning, networking, semantic search and the
// vector store. None of these throws; each logs its own failures.
class PersistentStoreResetHooks {
public:
    virtual ~PersistentStoreResetHooks() = default;
    virtual QCoro::Task<> cancelActiveModelWork() = 0;
    // Empties the shared HTTP response cache and replaces it with one that keeps nothing.
    virtual void clearURLCache() = 0;
    // Releases the model runtime's cached memory buffers.
    virtual void releaseModelMemoryCaches() = 0;
    virtual QCoro::Task<> resetSemanticSearch() = 0;
    virtual QCoro::Task<> vectorStoreEmergencyCleanup() = 0;
    virtual QCoro::Task<> vectorStoreResetDatabase() = 0;
};

} // namespace glimmerdeck::library
