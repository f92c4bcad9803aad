#pragma once

#include "analysis/EmbeddingCatalogSnapshot.h"
#include "analysis/OCRTextCachePersisting.h"
#include "core/CancellationToken.h"
#include "kit/OCRProcessor.h"
#include "library/ImageLoadingContext.h"
#include "library/LibraryServiceHooks.h"
#include "library/ScreenshotSource.h"
#include "core/AsyncSemaphore.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QUuid>

#include <memory>
#include <optional>

class QThread;

namespace glimmerdeck {

// The app's single entry to recognised text: recognises a screenshot once, keeps the text in the
// cache table, serves reads, gives thin first passes a second pass on a larger image, and keeps a
// session copy of the text while batches run. Recognitions run in parallel, one per recognition thread
// (each thread has a recogniser of its own), so indexing keeps every core busy.
//
// Every stored or removed text (and a row written behind the service, see forgetSessionEntry) posts
// "ocrTextDidChange" on the default notification centre, so in-memory copies of the text are dropped.
//
// A serialised object confined to the thread that created it (the main thread for the shared one):
// call it there. Each call runs alone between its awaits; the session generation guards the session
// copy across them.
class OCRService {
public:
    struct SessionToken {
        QUuid id;
        friend bool operator==(const SessionToken&, const SessionToken&) = default;
    };

    struct SessionEntry {
        enum class Kind { stored, absent };
        Kind kind = Kind::absent;
        QString text; // with `stored`; may be empty

        static SessionEntry stored(QString text) { return {Kind::stored, std::move(text)}; }
        static SessionEntry absent() { return {Kind::absent, {}}; }
        friend bool operator==(const SessionEntry&, const SessionEntry&) = default;
    };

    // The first pass: what recognition came to for one screenshot.
    struct Recognition {
        enum class Status {
            recognized, // recognition ran on a loaded image; `text` is empty when it found none
            imageNotLoaded,
            cancelled,
            failed,
        };
        Status status = Status::recognized;
        std::optional<QString> text;
    };

    // Fast LSTM recognition of a grey image at its native resolution, up to `firstPassMaxLongSide`.
    static OCRProcessor::Configuration processorConfiguration();
    static constexpr int firstPassMaxLongSide = 4096;
    static constexpr int thinTextCharacterCount = 30;
    static constexpr int maxRecognitionThreads = 12;

    // How many recognitions run at once: one per core, at least 1 and at most maxRecognitionThreads.
    static int recognitionThreadCount();
    static int recognitionThreadCount(int idealThreadCount);

    static OCRService& shared();

    // Screenshots are loaded through `imageLoading`.
    explicit OCRService(std::shared_ptr<OCRTextCachePersisting> cache,
                        std::shared_ptr<TextRecognizer> recognizer = OCRProcessor::defaultRecognizer(),
                        library::ImageLoadingContext imageLoading = library::ImageLoadingContext::shared());
    OCRService(const OCRService&) = delete;
    OCRService& operator=(const OCRService&) = delete;

    SessionToken beginSession();
    QCoro::Task<> preloadCachedText(QStringList assetIds, SessionToken token);
    void endSession(SessionToken token);
    // The asset's row was written behind the service (a duplicate's rows cloned to it): the session
    // copy forgets what it knew of the asset, so the next read goes to the table.
    void forgetSessionEntry(const QString& assetId);

    QCoro::Task<bool> hasCachedText(QString assetId);
    QCoro::Task<std::optional<QString>> cachedText(QString assetId);
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList assetIds);
    QCoro::Task<EmbeddingCatalogSnapshot> cachedTextCatalog();
    QCoro::Task<EmbeddingCatalogSnapshot> usefulTextAssetIDs(EmbeddingCatalogSnapshot snapshot);

    QCoro::Task<> removeCachedText(QString assetId);
    QCoro::Task<> clearAllCachedText();

    // Recognises the screenshot unless the cache holds a row for it, and says what came of it. A
    // screenshot whose image could not be loaded, whose recognition was cancelled or failed, or whose
    // text could not be stored gets no row (so it is tried again later, and must not count as processed).
    QCoro::Task<library::TextRecognitionOutcome> recognizeAndCacheIfNeeded(library::ScreenshotSource source, std::optional<QImage> image = {},
                                                CancellationToken token = {});

    QCoro::Task<Recognition> performOCR(library::ScreenshotSource source, std::optional<QImage> image = {},
                                        CancellationToken token = {});
    QCoro::Task<std::optional<QString>> recognizeWithHigherResolutionRetry(std::optional<QString> firstPass,
                                                                          library::ScreenshotSource source,
                                                                          int firstPassLongSide,
                                                                          CancellationToken token = {});

    // The long side at which the image holds about 16.8 million pixels, never above the source's
    // long side (nor 8192 for larger sources); nothing for sizes that are not finite and positive.
    static std::optional<int> ocrRetryTargetLongSide(double width, double height);
    // Pixel size of the screenshot as stored: Photos' recorded size, or the file's header.
    static std::optional<QSize> sourcePixelSize(const library::ScreenshotSource& source);

    // For tests and diagnostics.
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    bool hasOpenSession() const { return !m_activeSessions.isEmpty(); }
    std::optional<SessionEntry> sessionEntry(const QString& assetId) const;
    qsizetype sessionEntryCount() const { return m_sessionEntries.size(); }
    const OCRProcessor& processor() const { return m_processor; }

private:
    struct Lookup {
        bool readFailed = false;
        std::optional<QString> text; // the row's text when one was found
    };

    void recordSessionEntry(SessionEntry entry, const QString& assetId, quint64 generationBeforeRead,
                            bool hadSessionBeforeRead);
    void setSessionEntryIfOpen(const QString& assetId, SessionEntry entry);
    QCoro::Task<Lookup> lookUp(QString assetId);
    QCoro::Task<Recognition> recognizeHoldingPermit(QImage image, bool optimize, CancellationToken token);
    void logCacheFailure(const QString& operation, const std::exception& error) const;
    void assertOwnThread() const;

    std::shared_ptr<OCRTextCachePersisting> m_cache;
    library::ImageLoadingContext m_imageLoading;
    OCRProcessor m_processor;
    AsyncSemaphore m_recognitionSemaphore{recognitionThreadCount()};
    QHash<QString, SessionEntry> m_sessionEntries;
    QSet<QUuid> m_activeSessions;
    quint64 m_sessionGeneration = 0;
    QThread* m_thread;
};

} // namespace glimmerdeck
