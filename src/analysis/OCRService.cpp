/*
 * Finds the text in screenshots, keeps it in a persistent cache and answers repeated questions
 * from an in-memory map while sessions are open. A recognition request looks for existing text,
 * reads the image under a semaphore permit, may read it again at a higher resolution when little
 * came back, and stores the result before announcing the change. Cache reads suspend, so a result
 * is checked against the session generation before it enters the map: a session begun in the
 * meantime must not inherit older answers. The session state belongs to the thread that created
 * the service.
 */
#include "analysis/OCRService.h"

#include "analysis/SQLiteOCRTextCache.h"
#include "core/FileNameCodec.h"
#include "kit/TextPreprocessingProcessor.h"
#include "library/AppNotifications.h"
#include "library/OCRServiceError.h"
#include "library/SQLiteCacheService.h"
#include "logging/AppLogger.h"

#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cmath>

namespace glimmerdeck {

namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;

constexpr int usefulTextChunkSize = 500;
constexpr double retryPixelBudget = 16'777'216.0; // 4096 × 4096
constexpr int retryMaxLongSide = 8192;

// Absent and blank text both count as 0, so the retry treats them alike.
int trimmedLength(const std::optional<QString>& text) {
    return text ? TextPreprocessingProcessor::characterCount(text->trimmed()) : 0;
}

// Finding no text is a successful recognition without a text, kept apart from a failure because
// the caller stores an empty text for the first and nothing for the second.
OCRService::Recognition fromOutcome(const OCRProcessor::Outcome& outcome) {
    using S = OCRProcessor::Outcome::Status;
    switch (outcome.status) {
    case S::text: return {OCRService::Recognition::Status::recognized, outcome.text};
    case S::noText: return {OCRService::Recognition::Status::recognized, std::nullopt};
    case S::cancelled: return {OCRService::Recognition::Status::cancelled, std::nullopt};
    case S::failed: return {OCRService::Recognition::Status::failed, std::nullopt};
    }
    return {OCRService::Recognition::Status::failed, std::nullopt};
}

} // namespace

OCRProcessor::Configuration OCRService::processorConfiguration() {
    // Tesseract reads screen text well only at the pixel size it was drawn at, so the box the first
    // pass is fitted into is the first pass's own limit rather than a downscale.
    return {OCRProcessor::RecognitionLevel::fast, false, 1, true, firstPassMaxLongSide, firstPassMaxLongSide};
}

int OCRService::recognitionThreadCount() { return recognitionThreadCount(QThread::idealThreadCount()); }

// The lower bound matters as much as the upper: an ideal count of 0 still gives one thread.
int OCRService::recognitionThreadCount(int idealThreadCount) {
    return std::clamp(idealThreadCount, 1, maxRecognitionThreads);
}

OCRService& OCRService::shared() {
    // The instance is created on first use and never deleted, so no destructor runs for it during
    // program exit. The thread making the first call becomes the service's own.
    static OCRService* const instance =
        new OCRService(std::make_shared<SQLiteOCRTextCache>(library::SQLiteCacheService::shared()));
    return *instance;
}

OCRService::OCRService(std::shared_ptr<OCRTextCachePersisting> cache, std::shared_ptr<TextRecognizer> recognizer,
                       library::ImageLoadingContext imageLoading)
    : m_cache(std::move(cache)), m_imageLoading(std::move(imageLoading)),
      m_processor(processorConfiguration(), std::move(recognizer)),
      m_thread(QThread::currentThread()) {
    // A permit without a pool thread to run on would only queue there.
    QThreadPool* const pool = OCRProcessor::visionQueue();
    // The limit is only raised, so a pool already allowed more threads keeps them.
    if (pool->maxThreadCount() < recognitionThreadCount()) pool->setMaxThreadCount(recognitionThreadCount());
}

void OCRService::assertOwnThread() const { Q_ASSERT(QThread::currentThread() == m_thread); }

void OCRService::logCacheFailure(const QString& operation, const std::exception& error) const {
    AppLogger::log(LogLevel::error,
                   QStringLiteral("[OCR] ") + library::OCRServiceError::cacheFailed(operation, error).description(),
                   Category::appLifecycle);
}

// Returns a copy, so a caller holds no reference into the hash that a later insert or removal
// could invalidate.
std::optional<OCRService::SessionEntry> OCRService::sessionEntry(const QString& assetId) const {
    const auto it = m_sessionEntries.constFind(assetId);
    if (it == m_sessionEntries.constEnd()) return std::nullopt;
    return it.value();
}

// MARK: Sessions

OCRService::SessionToken OCRService::beginSession() {
    assertOwnThread();
    // Sessions may overlap and share one map. The first to open starts a new generation with an
    // empty map; one that joins while another is active keeps both the generation and the entries.
    if (m_activeSessions.isEmpty()) {
        ++m_sessionGeneration;
        m_sessionEntries.clear();
    }
    SessionToken token{QUuid::createUuid()};
    m_activeSessions.insert(token.id);
    return token;
}

// A token that is unknown or already ended changes nothing, so ending twice cannot close a session
// someone else holds. The entries stay until the last active token is gone: with A and B open,
// ending A keeps them and ending B flushes them.
void OCRService::endSession(SessionToken token) {
    assertOwnThread();
    if (!m_activeSessions.remove(token.id)) return;
    if (!m_activeSessions.isEmpty()) return;
    const auto count = m_sessionEntries.size();
    m_sessionEntries.clear();
    AppLogger::debug(QStringLiteral("Session: Ended final lease and flushed %1 cached entries").arg(count),
                     Category::searchIndexing);
}

// Leaves the stored row alone: the next lookup goes back to the cache and picks up what it holds
// by then.
void OCRService::forgetSessionEntry(const QString& assetId) {
    assertOwnThread();
    m_sessionEntries.remove(assetId);
    library::postOCRTextDidChange(QStringList{assetId});
}

QCoro::Task<> OCRService::preloadCachedText(QStringList assetIds, SessionToken token) {
    assertOwnThread();
    if (!m_activeSessions.contains(token.id) || assetIds.isEmpty()) co_return;
    // Noted before the read suspends, to be compared with the generation found afterwards.
    const quint64 generation = m_sessionGeneration;
    AppLogger::debug(QStringLiteral("Session: Pre-loading OCR for %1 assets").arg(assetIds.size()),
                     Category::searchIndexing);
    QHash<QString, QString> rows;
    try {
        rows = co_await m_cache->readTexts(assetIds);
    } catch (const std::exception& error) {
        // A failed preload costs only speed, as later lookups read their assets one by one.
        logCacheFailure(QStringLiteral("session preload"), error);
        co_return;
    }
    // While the read was suspended this session may have ended or everything may have been
    // cleared; rows read before that must not enter the map.
    if (!m_activeSessions.contains(token.id) || generation != m_sessionGeneration) co_return;
    // An entry already present wins, because a recognition or removal may have set it while these
    // rows were being read and they could be older.
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        if (!m_sessionEntries.contains(it.key())) m_sessionEntries.insert(it.key(), SessionEntry::stored(it.value()));
    AppLogger::debug(QStringLiteral("Session: Pre-loaded %1 cached entries").arg(rows.size()), Category::searchIndexing);
}

// Keeps what a read found only if it still belongs to the sessions in which the read began. A read
// started in generation 4 that returns in generation 5 is dropped, as is one started with no
// session open. An existing entry also stays, since a write may have set it during the read.
void OCRService::recordSessionEntry(SessionEntry entry, const QString& assetId, quint64 generationBeforeRead,
                                    bool hadSessionBeforeRead) {
    if (!hadSessionBeforeRead || generationBeforeRead != m_sessionGeneration || m_activeSessions.isEmpty() ||
        m_sessionEntries.contains(assetId))
        return;
    m_sessionEntries.insert(assetId, std::move(entry));
}

// Replaces an existing entry, unlike recordSessionEntry, because its callers have just changed the
// stored row and know the newest state.
void OCRService::setSessionEntryIfOpen(const QString& assetId, SessionEntry entry) {
    if (!m_activeSessions.isEmpty()) m_sessionEntries.insert(assetId, std::move(entry));
}

// MARK: Reads

QCoro::Task<OCRService::Lookup> OCRService::lookUp(QString assetId) {
    if (!m_activeSessions.isEmpty()) {
        // A recorded absence is an answer too: it returns a lookup without text and without the
        // failure mark, and spares another read of the cache.
        if (const auto entry = sessionEntry(assetId)) {
            Lookup lookup;
            if (entry->kind == SessionEntry::Kind::stored) lookup.text = entry->text;
            co_return lookup;
        }
    }
    const bool hadSession = !m_activeSessions.isEmpty();
    const quint64 generation = m_sessionGeneration;
    Lookup lookup;
    try {
        lookup.text = co_await m_cache->readText(assetId);
    } catch (const std::exception&) {
        // The failure is reported rather than recorded as an absence; a session entry saying
        // absent would hide a stored text until the session ended.
        lookup.readFailed = true;
        co_return lookup;
    }
    recordSessionEntry(lookup.text ? SessionEntry::stored(*lookup.text) : SessionEntry::absent(), assetId, generation,
                       hadSession);
    co_return lookup;
}

// Stored but empty text counts here, so this can be true for a screenshot for which cachedText
// returns nothing.
QCoro::Task<bool> OCRService::hasCachedText(QString assetId) {
    assertOwnThread();
    const Lookup lookup = co_await lookUp(std::move(assetId));
    co_return lookup.text.has_value();
}

// Empty text is reported as none, yet the session entry keeps the difference: it records a stored
// empty text, and lookUp relies on that to avoid recognising the screenshot again.
QCoro::Task<std::optional<QString>> OCRService::cachedText(QString assetId) {
    assertOwnThread();
    if (!m_activeSessions.isEmpty()) {
        if (const auto entry = sessionEntry(assetId)) {
            if (entry->kind == SessionEntry::Kind::stored && !entry->text.isEmpty()) co_return entry->text;
            co_return std::nullopt;
        }
    }
    const bool hadSession = !m_activeSessions.isEmpty();
    const quint64 generation = m_sessionGeneration;
    std::optional<QString> text;
    try {
        text = co_await m_cache->readText(assetId);
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("read"), error);
        co_return std::nullopt;
    }
    recordSessionEntry(text ? SessionEntry::stored(*text) : SessionEntry::absent(), assetId, generation, hadSession);
    if (text && !text->isEmpty()) co_return text;
    co_return std::nullopt;
}

// Reads the cache directly, neither using nor filling the session entries. A failed read gives an
// empty hash, which the caller cannot tell from finding nothing.
QCoro::Task<QHash<QString, QString>> OCRService::cachedTexts(QStringList assetIds) {
    assertOwnThread();
    if (assetIds.isEmpty()) co_return {};
    try {
        co_return co_await m_cache->readTexts(std::move(assetIds));
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("batch read"), error);
    }
    co_return {};
}

// A failed read gives the unavailable snapshot, so it is not mistaken for an empty catalogue.
QCoro::Task<EmbeddingCatalogSnapshot> OCRService::cachedTextCatalog() {
    assertOwnThread();
    try {
        co_return EmbeddingCatalogSnapshot::available(co_await m_cache->allAssetIds());
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("get all keys"), error);
    }
    co_return EmbeddingCatalogSnapshot::unavailable();
}

QCoro::Task<EmbeddingCatalogSnapshot> OCRService::usefulTextAssetIDs(EmbeddingCatalogSnapshot snapshot) {
    assertOwnThread();
    // Unavailable input stays unavailable, while an available but empty one is answered without
    // touching the cache.
    if (!snapshot.isAvailable) co_return EmbeddingCatalogSnapshot::unavailable();
    if (snapshot.ids.isEmpty()) co_return EmbeddingCatalogSnapshot::available({});
    QStringList ids(snapshot.ids.begin(), snapshot.ids.end());
    // A set has no dependable order; sorting makes the chunks the same for the same ids.
    std::sort(ids.begin(), ids.end());
    QSet<QString> useful;
    // Bounds how many ids one read asks for: 1200 ids are read as 500, 500 and 200.
    for (qsizetype start = 0; start < ids.size(); start += usefulTextChunkSize) {
        QHash<QString, QString> rows;
        try {
            rows = co_await m_cache->readTexts(ids.mid(start, usefulTextChunkSize));
        } catch (const std::exception& error) {
            logCacheFailure(QStringLiteral("useful text catalog"), error);
            // One failed chunk discards the whole result, since a partial set would pass off
            // unread screenshots as having no useful text.
            co_return EmbeddingCatalogSnapshot::unavailable();
        }
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
            if (!it.value().trimmed().isEmpty()) useful.insert(it.key());
    }
    co_return EmbeddingCatalogSnapshot::available(std::move(useful));
}

// MARK: Writes

QCoro::Task<> OCRService::removeCachedText(QString assetId) {
    assertOwnThread();
    try {
        co_await m_cache->deleteText(assetId);
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("remove"), error);
        co_return;
    }
    // Reached only after the deletion succeeded. A failure leaves the session entry as it was and
    // announces nothing.
    setSessionEntryIfOpen(assetId, SessionEntry::absent());
    library::postOCRTextDidChange(QStringList{assetId});
}

QCoro::Task<> OCRService::clearAllCachedText() {
    assertOwnThread();
    // Closes every session before the deletion suspends, and raises the generation so that reads
    // still under way cannot bring old text back into the map. Tokens handed out earlier become
    // unknown, and ending them later does nothing. The sessions stay closed even if the deletion
    // fails.
    m_activeSessions.clear();
    m_sessionEntries.clear();
    ++m_sessionGeneration;
    try {
        co_await m_cache->deleteAllTexts();
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("clear"), error);
        co_return;
    }
    // No list of ids is given, because the change is not limited to particular assets.
    library::postOCRTextDidChange(std::nullopt);
}

// MARK: Recognition

QCoro::Task<library::TextRecognitionOutcome> OCRService::recognizeAndCacheIfNeeded(library::ScreenshotSource source,
                                                                                  std::optional<QImage> image,
                                                                                  CancellationToken token) {
    using Outcome = library::TextRecognitionOutcome;
    assertOwnThread();
    const QString assetId = source.id();
    const Lookup lookup = co_await lookUp(assetId);
    // Tests for a value, not for characters: an empty text stored by an earlier run also ends
    // here. A failed read has no value and goes on to recognition.
    if (lookup.text) co_return Outcome::alreadyCached;

    const Recognition recognition = co_await performOCR(source, std::move(image), token);
    switch (recognition.status) {
    case Recognition::Status::recognized: break;
    case Recognition::Status::imageNotLoaded:
        AppLogger::log(LogLevel::error,
                       QStringLiteral("[OCR] ") + library::OCRServiceError::imageLoadFailed(assetId).description(),
                       Category::appLifecycle);
        co_return Outcome::imageNotLoaded;
    case Recognition::Status::cancelled:
        AppLogger::debug(QStringLiteral("[OCR] Recognition cancelled for ") + assetId, Category::searchIndexing);
        co_return Outcome::cancelled;
    case Recognition::Status::failed:
        AppLogger::log(LogLevel::error,
                       QStringLiteral("[OCR] ") +
                           library::OCRServiceError::textRecognitionFailed(assetId).description(),
                       Category::appLifecycle);
        co_return Outcome::failed;
    }

    if (recognition.text) {
        try {
            co_await m_cache->writeText(*recognition.text, assetId);
        } catch (const std::exception& error) {
            logCacheFailure(QStringLiteral("save"), error);
            // The text was recognised but is lost to later runs, so neither the session entry nor
            // a notification claims it is stored.
            co_return Outcome::notStored;
        }
        setSessionEntryIfOpen(assetId, SessionEntry::stored(*recognition.text));
        library::postOCRTextDidChange(QStringList{assetId});
        co_return Outcome::recognized;
    }

    AppLogger::log(LogLevel::error,
                   QStringLiteral("[OCR] ") + library::OCRServiceError::textRecognitionFailed(assetId).description(),
                   Category::appLifecycle);
    // Without a successful read we cannot know that no row exists; an empty text must never replace
    // text stored earlier, so the screenshot is left for a later run.
    if (lookup.readFailed) co_return Outcome::notStored;
    // The empty text marks a screenshot that was read without finding anything; a lookup that
    // returns it ends the next request as already cached.
    try {
        co_await m_cache->writeText(QString(), assetId);
    } catch (const std::exception& error) {
        logCacheFailure(QStringLiteral("save empty"), error);
        co_return Outcome::notStored;
    }
    setSessionEntryIfOpen(assetId, SessionEntry::stored(QString()));
    library::postOCRTextDidChange(QStringList{assetId});
    co_return Outcome::recognized;
}

QCoro::Task<OCRService::Recognition> OCRService::recognizeHoldingPermit(QImage image, bool optimize,
                                                                        CancellationToken token) {
    auto acquiring = m_recognitionSemaphore.acquire();
    // The permit stays in this coroutine's frame until the recognition has finished, which bounds
    // how many run at once. Waiting for it suspends the coroutine instead of blocking the thread.
    const auto permit = co_await std::move(acquiring);
    const OCRProcessor::Outcome outcome = co_await m_processor.recognizeOutcome(std::move(image), optimize, token);
    co_return fromOutcome(outcome);
}

QCoro::Task<OCRService::Recognition> OCRService::performOCR(library::ScreenshotSource source, std::optional<QImage> image,
                                                            CancellationToken token) {
    QImage loaded;
    // An image handed in is used at the size it has, while one loaded here is asked for at the
    // first pass's limit.
    if (image) {
        loaded = std::move(*image);
    } else {
        const library::ImageLoadResult result = co_await source.loadThumbnailImage(m_imageLoading, firstPassMaxLongSide);
        if (!result.isSuccess() || result.image().isNull()) co_return Recognition{Recognition::Status::imageNotLoaded, {}};
        loaded = result.image();
    }
    if (loaded.isNull()) co_return Recognition{Recognition::Status::imageNotLoaded, {}};
    // Measured before the image is moved away: the retry needs it to judge whether a larger image
    // exists.
    const int longSide = std::max(loaded.width(), loaded.height());
    Recognition first = co_await recognizeHoldingPermit(std::move(loaded), true, token);
    loaded = QImage();
    // A failed or cancelled first pass ends here; the retry is for passes that worked but found
    // little.
    if (first.status != Recognition::Status::recognized) co_return first;

    std::optional<QString> text = co_await recognizeWithHigherResolutionRetry(first.text, source, longSide, token);
    // When cancelled, the retry step can still hand back the first pass's text. Checking here
    // keeps that unfinished result from being stored as final.
    if (token.isCancelled()) co_return Recognition{Recognition::Status::cancelled, {}};
    co_return Recognition{Recognition::Status::recognized, std::move(text)};
}

// Scales the long side so that the whole image fits the pixel budget, without enlarging it or
// passing 8192. A 4000 × 6000 image has 24,000,000 pixels: 6000 × √(16,777,216 / 24,000,000) is
// about 5016.6, so the target is 5016. A 1000 × 2000 image keeps 2000, and a 1000 × 20,000 strip,
// whose budget would allow about 18,317, stops at 8192.
std::optional<int> OCRService::ocrRetryTargetLongSide(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;
    const double longSide = std::max(width, height);
    double target = longSide * std::sqrt(retryPixelBudget / width / height);
    if (!std::isfinite(target) || target <= 0) return std::nullopt;
    target = std::min(target, longSide <= retryMaxLongSide ? longSide : double(retryMaxLongSide));
    // Rounding down keeps the result within the budget, and the lower bound keeps a tiny fraction
    // from becoming 0.
    return std::max(1, int(std::floor(target)));
}

std::optional<QSize> OCRService::sourcePixelSize(const library::ScreenshotSource& source) {
    if (const auto* photos = source.photosAsset()) {
        // The sizes are 64-bit, so they are capped before narrowing to int; otherwise a huge value
        // could turn negative.
        if (photos->pixelWidth > 0 && photos->pixelHeight > 0)
            return QSize(int(std::min<qint64>(photos->pixelWidth, INT_MAX)), int(std::min<qint64>(photos->pixelHeight, INT_MAX)));
        return std::nullopt;
    }
    if (const auto* file = source.customAsset()) {
        // The file is declared before the reader that points to it, so it is destroyed after it.
        // If it cannot be opened, the reader has no device, its size is invalid and the result is
        // empty.
        QFile opened;
        QImageReader reader;
        if (openFileForReading(opened, file->url.toLocalFile())) reader.setDevice(&opened);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (size.width() > 0 && size.height() > 0) return size;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> OCRService::recognizeWithHigherResolutionRetry(std::optional<QString> firstPass,
                                                                                  library::ScreenshotSource source,
                                                                                  int firstPassLongSide,
                                                                                  CancellationToken token) {
    const int firstCount = trimmedLength(firstPass);
    // A first pass with enough text is final, which spares looking up the source's size.
    if (firstCount >= thinTextCharacterCount) co_return firstPass;
    const auto size = sourcePixelSize(source);
    if (!size) co_return firstPass;
    const auto target = ocrRetryTargetLongSide(size->width(), size->height());
    if (!target) co_return firstPass;
    const int sourceLongSide = std::max(size->width(), size->height());
    // A retry is worth its cost only if it brings more pixels: the target must exceed what was
    // read, and the source must be longer than both 1600 and the first pass. An image of 1200 from
    // a 3000 × 2000 source is retried at 3000, which is within the budget; a source of 1500 is not
    // retried.
    if (!(firstPassLongSide < *target && sourceLongSide > 1600 && firstPassLongSide < sourceLongSide))
        co_return firstPass;
    if (token.isCancelled()) co_return firstPass;

    AppLogger::debug(QStringLiteral("Retrying OCR at up to %1 pixels after a first pass with %2 characters")
                         .arg(*target)
                         .arg(firstCount),
                     Category::searchIndexing);
    std::optional<QString> retry;
    {
        // The permit is taken before loading, so large decoded images do not pile up while waiting
        // for a turn. The processor is called directly because recognizeHoldingPermit would ask
        // for a second permit while this one is held.
        auto acquiring = m_recognitionSemaphore.acquire();
        const auto permit = co_await std::move(acquiring);
        const library::ImageLoadResult loaded = co_await source.loadThumbnailImage(m_imageLoading, *target);
        if (loaded.isSuccess() && !loaded.image().isNull()) {
            const OCRProcessor::Outcome outcome = co_await m_processor.recognizeOutcome(loaded.image(), false, token);
            // The status is not examined: a retry that brings no text, like an image that failed
            // to load, loses the comparison below.
            retry = outcome.text;
        }
    }
    const int retryCount = trimmedLength(retry);
    // The retry must find strictly more: 12 characters replace 10, but 10 against 10 keeps the
    // first pass. A second reading therefore cannot shorten the result.
    if (retry && retryCount > firstCount) {
        AppLogger::debug(QStringLiteral("Higher-resolution OCR retry recovered %1 characters").arg(retryCount),
                         Category::searchIndexing);
        co_return retry;
    }
    co_return firstPass;
}

} // namespace glimmerdeck
