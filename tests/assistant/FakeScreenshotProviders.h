#pragma once

#include "assistant/ScreenshotService.h"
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

// Without a date the shot is undated, which lets a test send the service to other sources for its
// capture date.
inline library::ScreenshotSource fileShot(const QString& path, std::optional<QDateTime> created = std::nullopt) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::move(created), std::nullopt, std::nullopt);
}

inline library::ScreenshotSource photoShot(const QString& localIdentifier, std::optional<QDateTime> created = std::nullopt) {
    return library::PhotosAsset{localIdentifier, std::move(created), 100, 100};
}

// A counted capture context with the two fields the assistant reads.
inline sources::ScreenshotContext capturedIn(std::optional<QString> appName, std::optional<QString> url = std::nullopt) {
    // The time is fixed at the start of 1970 in UTC, so contexts built from the same arguments
    // don't differ by when the test ran.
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
    // A scripted result is returned as it stands, including whatever asset it was built with.
    QHash<QString, library::SearchResult> texts; // by asset id; others answer without texts
    int allSourcesCalls = 0;
    int makeSearchResultCalls = 0;

    QCoro::Task<sources::LibrarySnapshot> snapshot() override {
        sources::LibrarySnapshot snapshot;
        // Coverage is passed on as set and isn't derived from the assets, so a test can combine
        // the two freely.
        snapshot.coverage = coverage;
        for (const library::ScreenshotSource& asset : assets) snapshot.assets.append(asset);
        co_return snapshot;
    }
    QCoro::Task<QList<library::ScreenshotSource>> allSources() override {
        ++allSourcesCalls;
        QList<library::ScreenshotSource> copy = assets; // never co_return a member (GCC 12 may move from it)
        co_return copy;
    }
    // Answers in the order of the ids asked for, not in library order. Unknown ids are skipped and
    // repeated ones answered again: with assets a and b, asking for b, x, b gives b, b.
    QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList assetIds) override {
        QList<library::ScreenshotSource> found;
        for (const QString& id : assetIds) {
            for (const library::ScreenshotSource& asset : assets) {
                if (asset.id() == id) {
                    found.append(asset);
                    // The first asset with the id wins, so one id never adds two entries.
                    break;
                }
            }
        }
        co_return found;
    }
    // The searches find nothing whatever the query, so results in a test can't come from here.
    QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString, int, QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString, int,
                                                                      QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) override {
        ++makeSearchResultCalls;
        if (const auto found = texts.constFind(asset.id()); found != texts.cend()) {
            library::SearchResult copy = *found;
            co_return copy;
        }
        // An asset without scripted texts still gets a result, with its three optional fields
        // empty.
        co_return library::SearchResult{asset, std::nullopt, std::nullopt, std::nullopt, 1.0, 0};
    }
    LexicalMatch lexicalMatch(const QString&, const std::optional<QString>&, const std::optional<QString>&) const override {
        return {};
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

    QCoro::Task<std::optional<QString>> ocrText(QString assetId) override {
        std::optional<QString> text;
        // Looking the entry up keeps "no text stored" apart from "an empty text stored"; reading
        // the hash by value would give an empty string for both.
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
    QCoro::Task<CaptureDateMap> captureDates() override {
        // Counted before the read is awaited, so a read that fails is counted too.
        ++captureDatesCalls;
        co_return co_await readDates();
    }
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate>, QStringList) override { co_return {}; }
};

class FakeSearchStatus final : public ScreenshotSearchStatusProviding {
public:
    // Both answers below come from this one value, so the readiness flag can't contradict the
    // snapshot.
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
    // One entry per call, in call order, with repeats kept.
    QStringList askedModes;
    QCoro::Task<Matches> relatedScreenshots(QString, library::ScreenshotSource, QString mode, int) override {
        askedModes.append(mode);
        Matches copy = matches;
        co_return copy;
    }
};

// A service over the fakes, a virtual clock and a fixed calendar.
struct ServiceRig {
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>();
    std::shared_ptr<FakeSearchStatus> searchStatus = std::make_shared<FakeSearchStatus>();
    std::shared_ptr<FakeRelated> related = std::make_shared<FakeRelated>();
    std::shared_ptr<VirtualClock> clock;
    platform::CalendarLocale calendar;
    // Declared last and so destroyed first, while the rig still holds the fakes and the clock.
    std::unique_ptr<ScreenshotService> service;

    explicit ServiceRig(QDateTime now = utc(2024, 6, 15, 16),
                        platform::CalendarLocale calendarLocale = {QStringLiteral("en_US"), QStringLiteral("UTC")})
        : clock(std::make_shared<VirtualClock>(now)), calendar(std::move(calendarLocale)) {
        ScreenshotService::Dependencies dependencies;
        dependencies.library = library;
        dependencies.metadata = metadata;
        dependencies.searchStatus = searchStatus;
        dependencies.related = related;
        dependencies.clock = clock;
        // The lambda holds its own copy, taken from the member because the parameter has already
        // been moved from. Changing the rig's calendar later doesn't reach the service.
        dependencies.calendar = [calendar = calendar] { return calendar; };
        service = std::make_unique<ScreenshotService>(std::move(dependencies));
    }

    // The asset-dates table answers with these dates.
    void tableDates(CaptureDateMap dates) {
        // The dates live in the lambda stored in readDates, not in the coroutine's frame, so
        // readDates must not be replaced while a read is pending. As the lambda isn't mutable, its
        // dates are const and co_return copies them; a second read gives the same answer.
        metadata->readDates = [dates]() -> QCoro::Task<CaptureDateMap> { co_return dates; };
    }
};

} // namespace glimmerdeck::assistant::test
