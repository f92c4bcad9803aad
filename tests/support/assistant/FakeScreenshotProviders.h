#pragma once

#include "assistant/ContextDedupLedger.h"
#include "assistant/ScreenshotService.h"
#include "assistant/WordOverlap.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"

#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Scripted providers for the query service: each answers from the values a test puts in it and
// counts what it was asked.
namespace glimmerdeck::assistant::test {

inline library::ScreenshotSource fileShot(const QString& path, std::optional<QDateTime> created = std::nullopt) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::move(created), std::nullopt, std::nullopt);
}

// `relativePath`: the item's file in a library kept as files; none by default.
inline library::ScreenshotSource photoShot(const QString& localIdentifier, std::optional<QDateTime> created = std::nullopt,
                                           QString relativePath = {}) {
    return library::PhotosAsset{localIdentifier, std::move(created), 100, 100, std::move(relativePath)};
}

// A counted capture context with the two fields the assistant reads.
inline sources::ScreenshotContext capturedIn(std::optional<QString> appName, std::optional<QString> url = std::nullopt) {
    return sources::ScreenshotContext{QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()), std::move(appName), std::nullopt,
                                      std::move(url), std::nullopt,
                                      sources::ScreenshotContextCaptureSource::matchedFolderEvent};
}

inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

class FakeLibrary final : public ScreenshotLibraryProviding {
public:
    QList<library::ScreenshotSource> assets;
    sources::AssistantLibraryCoverage coverage;
    QHash<QString, library::SearchResult> texts; // by asset id; others answer without texts
    int allSourcesCalls = 0;
    int makeSearchResultCalls = 0;

    QCoro::Task<sources::LibrarySnapshot> snapshot() override {
        sources::LibrarySnapshot snapshot;
        snapshot.coverage = coverage;
        for (const library::ScreenshotSource& asset : assets) snapshot.assets.append(asset);
        co_return snapshot;
    }
    QCoro::Task<QList<library::ScreenshotSource>> allSources() override {
        ++allSourcesCalls;
        QList<library::ScreenshotSource> copy = assets; // never co_return a member (GCC 12 may move from it)
        co_return copy;
    }
    QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList assetIds) override {
        QList<library::ScreenshotSource> found;
        for (const QString& id : assetIds) {
            for (const library::ScreenshotSource& asset : assets) {
                if (asset.id() == id) {
                    found.append(asset);
                    break;
                }
            }
        }
        co_return found;
    }
    // Scripted searches: each answers its hits (those among the candidates where it has some), at
    // most the limit, and remembers the limits it was asked for.
    QList<RetrievalCandidate> semanticHits;
    QList<library::SearchResult> lexicalHits;
    QList<library::ScreenshotSource> gatedSemanticHits;
    QList<library::ScreenshotSource> visualHits;
    QList<int> semanticLimits, lexicalLimits, gatedSemanticLimits, visualLimits;
    QStringList lexicalQueries;
    QList<QList<library::ScreenshotSource>> lexicalCandidates; // of the searches over candidates
    std::function<LexicalMatch(const QString&, const std::optional<QString>&, const std::optional<QString>&)> textMatch;
    // Awaited, when set, before the semantic candidates and before each search result answer.
    std::function<QCoro::Task<>()> beforeSemanticCandidates;
    std::function<QCoro::Task<>(QString assetId)> beforeSearchResult;
    int searchResultsInFlight = 0;
    int maxSearchResultsInFlight = 0;

    QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString, int limit) override {
        semanticLimits.append(limit);
        if (beforeSemanticCandidates) co_await beforeSemanticCandidates();
        QList<RetrievalCandidate> hits = semanticHits.first(std::min<qsizetype>(limit, semanticHits.size()));
        co_return hits;
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit) override {
        lexicalQueries.append(query);
        lexicalLimits.append(limit);
        QList<library::SearchResult> hits = lexicalHits.first(std::min<qsizetype>(limit, lexicalHits.size()));
        co_return hits;
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit,
                                                                   QList<library::ScreenshotSource> candidates) override {
        lexicalQueries.append(query);
        lexicalLimits.append(limit);
        lexicalCandidates.append(candidates);
        QList<library::SearchResult> hits;
        for (const library::SearchResult& hit : lexicalHits) {
            if (candidates.contains(hit.asset) && hits.size() < limit) hits.append(hit);
        }
        co_return hits;
    }
    QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString, int limit,
                                                              QList<library::ScreenshotSource> candidates) override {
        visualLimits.append(limit);
        QList<library::ScreenshotSource> hits = among(visualHits, candidates, limit);
        co_return hits;
    }
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString, int limit,
                                                                      QList<library::ScreenshotSource> candidates) override {
        gatedSemanticLimits.append(limit);
        QList<library::ScreenshotSource> hits = among(gatedSemanticHits, candidates, limit);
        co_return hits;
    }
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) override {
        ++makeSearchResultCalls;
        maxSearchResultsInFlight = std::max(maxSearchResultsInFlight, ++searchResultsInFlight);
        if (beforeSearchResult) co_await beforeSearchResult(asset.id());
        --searchResultsInFlight;
        if (const auto found = texts.constFind(asset.id()); found != texts.cend()) {
            library::SearchResult copy = *found;
            co_return copy;
        }
        co_return library::SearchResult{asset, std::nullopt, std::nullopt, std::nullopt, 1.0, 0};
    }
    LexicalMatch lexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                              const std::optional<QString>& description) const override {
        return textMatch ? textMatch(query, ocrText, description) : LexicalMatch{};
    }

private:
    static QList<library::ScreenshotSource> among(const QList<library::ScreenshotSource>& hits,
                                                  const QList<library::ScreenshotSource>& candidates, int limit) {
        QList<library::ScreenshotSource> kept;
        for (const library::ScreenshotSource& hit : hits) {
            if (candidates.contains(hit) && kept.size() < limit) kept.append(hit);
        }
        return kept;
    }
};

class FakeMetadata final : public ScreenshotMetadataProviding {
public:
    QHash<QString, QString> ocr;
    QHash<QString, library::ScreenshotInfo> infos;
    QHash<QString, sources::ScreenshotContext> contexts;
    // The asset-dates table; a test may read a real one instead.
    std::function<QCoro::Task<CaptureDateMap>()> readDates = []() -> QCoro::Task<CaptureDateMap> { co_return {}; };
    int captureDatesCalls = 0;

    // Awaited, when set, before the recognised text of an asset answers.
    std::function<QCoro::Task<>(QString assetId)> beforeRead;

    QCoro::Task<std::optional<QString>> ocrText(QString assetId) override {
        if (beforeRead) co_await beforeRead(assetId);
        std::optional<QString> text;
        if (const auto found = ocr.constFind(assetId); found != ocr.cend()) text = *found;
        co_return text;
    }
    QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString assetId) override {
        std::optional<library::ScreenshotInfo> info;
        if (const auto found = infos.constFind(assetId); found != infos.cend()) info = *found;
        co_return info;
    }
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString assetId) override {
        std::optional<sources::ScreenshotContext> context;
        if (const auto found = contexts.constFind(assetId); found != contexts.cend()) context = *found;
        co_return context;
    }
    // Recognition stores what `recognized` holds for the id (an empty text when it holds nothing),
    // unless the text cache already has an entry.
    QHash<QString, QString> recognized;
    QStringList recognizedIds;
    QCoro::Task<> recognizeAndCacheText(library::ScreenshotSource source) override {
        const QString id = source.id();
        recognizedIds.append(id);
        if (!ocr.contains(id)) ocr.insert(id, recognized.value(id));
        co_return;
    }
    QCoro::Task<CaptureDateMap> captureDates() override {
        ++captureDatesCalls;
        co_return co_await readDates();
    }
    // The production overlap, over the texts above.
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate> candidates,
                                                           QStringList tokens) override {
        return computeOverlapCandidates(*this, std::move(candidates), std::move(tokens));
    }
};

// The memory of returned screenshots over a ledger of its own, counting reads and writes.
class FakeContextHistory final : public ScreenshotContextHistoryProviding {
public:
    ContextDedupLedger ledger;
    int reads = 0;
    int writes = 0;

    QCoro::Task<QSet<QString>> recentlyReturnedAssetIds(QDateTime now) override {
        ++reads;
        QSet<QString> ids = ledger.recentlyReturnedAssetIds(now);
        co_return ids;
    }
    QCoro::Task<> recordReturned(QStringList assetIds, QDateTime now) override {
        ++writes;
        ledger.recordReturned(assetIds, now);
        co_return;
    }
};

class FakeSearchStatus final : public ScreenshotSearchStatusProviding {
public:
    ScreenshotSearchStatusSnapshot status;
    QCoro::Task<ScreenshotSearchStatusSnapshot> snapshot() override {
        ScreenshotSearchStatusSnapshot copy = status;
        co_return copy;
    }
    QCoro::Task<bool> isSearchReady() override {
        const bool ready = status.semanticReady;
        co_return ready;
    }
};

class FakeRelated final : public ScreenshotRelatedProviding {
public:
    Matches matches;
    QStringList askedModes;
    QCoro::Task<Matches> relatedScreenshots(QString, library::ScreenshotSource, QString mode, int) override {
        askedModes.append(mode);
        Matches copy = matches;
        co_return copy;
    }
};

class FakeOpening final : public ScreenshotOpening {
public:
    QStringList opened;
    void openScreenshot(const QString& assetId) override { opened.append(assetId); }
};

class FakeClipboard final : public ScreenshotClipboardWriting {
public:
    bool accepts = true;
    QStringList written;
    bool writeText(const QString& text) override {
        written.append(text);
        return accepts;
    }
};

// A service over the fakes, a virtual clock and a fixed calendar.
struct ServiceRig {
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>();
    std::shared_ptr<FakeSearchStatus> searchStatus = std::make_shared<FakeSearchStatus>();
    std::shared_ptr<FakeRelated> related = std::make_shared<FakeRelated>();
    std::shared_ptr<FakeOpening> opening = std::make_shared<FakeOpening>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeContextHistory> contextHistory = std::make_shared<FakeContextHistory>();
    std::shared_ptr<VirtualClock> clock;
    platform::CalendarLocale calendar;
    std::unique_ptr<ScreenshotService> service;

    explicit ServiceRig(QDateTime now = utc(2024, 6, 15, 16),
                        platform::CalendarLocale calendarLocale = {QStringLiteral("en_US"), QStringLiteral("UTC")})
        : clock(std::make_shared<VirtualClock>(now)), calendar(std::move(calendarLocale)) {
        ScreenshotService::Dependencies dependencies;
        dependencies.library = library;
        dependencies.metadata = metadata;
        dependencies.searchStatus = searchStatus;
        dependencies.related = related;
        dependencies.opening = opening;
        dependencies.clipboard = clipboard;
        dependencies.contextHistory = contextHistory;
        dependencies.clock = clock;
        dependencies.calendar = [calendar = calendar] { return calendar; };
        service = std::make_unique<ScreenshotService>(std::move(dependencies));
    }

    // The asset-dates table answers with these dates.
    void tableDates(CaptureDateMap dates) {
        metadata->readDates = [dates]() -> QCoro::Task<CaptureDateMap> { co_return dates; };
    }
};

} // namespace glimmerdeck::assistant::test
