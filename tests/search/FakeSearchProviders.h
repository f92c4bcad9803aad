/*
 * Lets a test run the search engine's collaborators from memory, without stores or models. A gated
 * call usually records its arguments first, then waits, and only then reads the scripted data, so
 * a test can see that a call arrived and still change its answer before opening the gate. A gate
 * left null means no wait. Nothing here locks, so the test and the code it drives must not touch a
 * fake from two threads at once. FakeSearchProviders bundles the fakes and hands the same
 * instances to the engine.
 */
#pragma once

#include "support/TestGate.h"
#include "search/DuplicateSignaturesProviding.h"
#include "search/HiddenAssetsPersisting.h"
#include "search/InteractiveSearchLeaseProviding.h"
#include "search/LowOCRBackfillScheduling.h"
#include "search/SearchEngine.h"
#include "search/SearchMetadataProviding.h"
#include "search/SemanticSearchProviding.h"
#include "search/VisualSearchProviding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Scripted search providers: each answers from the maps a test fills, records what it was asked, and
// can hold its answer at a gate so a test can act while a stage is in flight.
namespace glimmerdeck::search::test {

using glimmerdeck::test::TestGate;

// Ids without a scripted entry are left out of the bulk answers rather than given an empty value.
// Only the bulk calls are recorded; the two single lookups at the end leave no trace in the
// request lists.
class FakeSearchMetadata final : public SearchMetadataProviding {
public:
    QCoro::Task<QHash<QString, QString>> ocrTexts(QStringList assetIds) override {
        ocrTextRequests.append(assetIds);
        if (ocrTextsGate) co_await ocrTextsGate->pass();
        QHash<QString, QString> texts;
        // The map is read after the gate, so a text added while the call was held is part of the
        // answer.
        for (const QString& id : assetIds)
            if (const auto it = ocrTextByID.constFind(id); it != ocrTextByID.constEnd()) texts.insert(id, *it);
        co_return texts;
    }
    QCoro::Task<QHash<QString, std::optional<QString>>> screenshotInfos(QStringList assetIds) override {
        screenshotInfoRequests.append(assetIds);
        if (screenshotInfosGate) co_await screenshotInfosGate->pass();
        QHash<QString, std::optional<QString>> infos;
        // Two kinds of absence stay apart here: an id scripted with std::nullopt is in the answer
        // with no description, while an unscripted id is not in the answer at all.
        for (const QString& id : assetIds)
            if (const auto it = descriptionByID.constFind(id); it != descriptionByID.constEnd()) infos.insert(id, *it);
        co_return infos;
    }
    QCoro::Task<QHash<QString, sources::ScreenshotContext>> contexts(QStringList assetIds) override {
        contextRequests.append(assetIds);
        QHash<QString, sources::ScreenshotContext> found;
        for (const QString& id : assetIds)
            if (const auto it = contextByID.constFind(id); it != contextByID.constEnd()) found.insert(id, *it);
        co_return found;
    }
    QCoro::Task<std::optional<QString>> ocrText(library::ScreenshotSource asset) override {
        const auto it = ocrTextByID.constFind(asset.id());
        co_return it == ocrTextByID.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<std::optional<QString>> visualDescription(library::ScreenshotSource asset) override {
        const auto it = descriptionByID.constFind(asset.id());
        // Both kinds of absence become std::nullopt here, unlike in screenshotInfos.
        co_return it == descriptionByID.constEnd() ? std::nullopt : *it;
    }

    QHash<QString, QString> ocrTextByID;
    QHash<QString, std::optional<QString>> descriptionByID;
    QHash<QString, sources::ScreenshotContext> contextByID;
    QList<QStringList> ocrTextRequests;
    QList<QStringList> screenshotInfoRequests;
    QList<QStringList> contextRequests;
    std::shared_ptr<TestGate> ocrTextsGate;
    std::shared_ptr<TestGate> screenshotInfosGate;
};

class FakeSemanticSearch final : public SemanticSearchProviding {
public:
    struct Request {
        QString query;
        std::int64_t count = 0;
    };

    // Goes through searchWithDistances, so it shares that method's recording, gate, cancellation
    // and count limit, and adds one entry to requests. Moving the assets out does not use up the
    // script, since the answer holds copies of matches.
    QCoro::Task<std::vector<library::ScreenshotSource>> search(QString query, std::int64_t count,
                                                               CancellationToken token) override {
        std::vector<library::ScreenshotSource> assets;
        for (auto& [asset, distance] : co_await searchWithDistances(std::move(query), count, std::move(token)))
            assets.push_back(std::move(asset));
        co_return assets;
    }
    QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString query, std::int64_t count, CancellationToken token) override {
        requests.append({query, count});
        if (gate) co_await gate->pass(token);
        // Placed after the gate so that a cancellation during the wait is noticed too. Without a
        // gate, a token cancelled beforehand gives an empty answer, though the request has been
        // recorded.
        if (token.isCancelled()) co_return {};
        std::vector<std::pair<library::ScreenshotSource, std::optional<float>>> answer;
        for (const auto& match : matches) {
            // Hits come in scripted order: with three matches and a count of 2, the first two are
            // returned. A count of zero or less gives none.
            if (std::ssize(answer) >= count) break;
            answer.push_back(match);
        }
        co_return answer;
    }
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource> assets) override {
        registered.append(assets);
        if (registrationGate) co_await registrationGate->pass();
    }
    QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource> assets) override {
        replaced.append(assets);
        if (registrationGate) co_await registrationGate->pass();
    }

    std::vector<std::pair<library::ScreenshotSource, std::optional<float>>> matches;
    QList<Request> requests;
    // One entry per call, even for an empty list, so the size tells how many calls were made.
    // Registered assets do not become search hits; those come from matches alone.
    QList<QList<library::ScreenshotSource>> registered;
    QList<QList<library::ScreenshotSource>> replaced;
    std::shared_ptr<TestGate> gate;
    // Holds registrations and replacements (after they are recorded) until opened.
    std::shared_ptr<TestGate> registrationGate;
};

// The switches are independent: embedText still answers when available or prepared is false, so a
// test that wants a consistent state has to set each one.
class FakeVisualSearch final : public VisualSearchProviding {
public:
    bool isAvailable() const override { return available; }
    QCoro::Task<bool> prepareForTextQuery(CancellationToken) override {
        ++prepareCount;
        co_return prepared;
    }
    // The token matters only to the gate; without one, a cancelled call still returns the
    // embedding.
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString query, CancellationToken token) override {
        embeddedQueries.append(query);
        if (gate) co_await gate->pass(token);
        if (!embedding) co_return std::nullopt;
        co_return embedding;
    }
    // The vector is ignored and nothing is ranked: matches come back in the order the test gave,
    // cut off at limit.
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float>, int limit,
                                                                       CancellationToken) override {
        nearestLimits.append(limit);
        std::vector<ChromaEmbeddingMatch> answer;
        for (const auto& match : matches) {
            if (std::ssize(answer) >= limit) break;
            answer.push_back(match);
        }
        co_return answer;
    }
    QCoro::Task<> warmUpTextEncoder() override {
        ++warmUpCount;
        co_return;
    }

    bool available = true;
    bool prepared = true;
    // Its values do not affect the matches; setting it to std::nullopt plays an encoder that
    // yields no vector.
    std::optional<std::vector<float>> embedding = std::vector<float>{1.0F, 0.0F};
    std::vector<ChromaEmbeddingMatch> matches;
    QStringList embeddedQueries;
    QList<int> nearestLimits;
    int prepareCount = 0;
    int warmUpCount = 0;
    std::shared_ptr<TestGate> gate;
};

class FakeHiddenAssets final : public HiddenAssetsPersisting {
public:
    QCoro::Task<QSet<QString>> loadHiddenAssetIds() override { co_return hidden; }
    // Replaces the whole set, which the next load returns, and counts the save even if nothing
    // changed.
    QCoro::Task<> saveHiddenAssetIds(QSet<QString> assetIds) override {
        hidden = std::move(assetIds);
        ++saveCount;
        co_return;
    }

    QSet<QString> hidden;
    int saveCount = 0;
};

class FakeLowOCRBackfill final : public LowOCRBackfillScheduling {
public:
    QCoro::Task<> requestBackfill(QList<library::ScreenshotSource> assets) override {
        requests.append(assets);
        co_return;
    }

    QList<QList<library::ScreenshotSource>> requests;
};

// Grants leases (after `gate`, when set) and counts how often they are released.
class FakeInteractiveSearchLease final : public InteractiveSearchLeaseProviding {
public:
    QCoro::Task<SearchInteractiveLease> acquire(CancellationToken) override {
        ++acquireCount;
        // A refusal comes before the gate and is still counted in acquireCount; the exception
        // reaches whoever awaits the task.
        if (failsToAcquire) throw std::runtime_error("lease refused");
        if (gate) co_await gate->pass();
        // The callback holds the shared counter instead of the fake, so a lease released after the
        // fake is gone still has a valid place to count.
        auto releases = releaseCount;
        co_return SearchInteractiveLease{std::make_shared<SearchInteractiveLeaseState>([releases]() -> QCoro::Task<> {
            ++*releases;
            co_return;
        })};
    }

    int acquireCount = 0;
    bool failsToAcquire = false;
    std::shared_ptr<int> releaseCount = std::make_shared<int>(0);
    std::shared_ptr<TestGate> gate;
};

class FakeDuplicateSignatures final : public DuplicateSignaturesProviding {
public:
    QCoro::Task<QHash<QString, QString>> duplicateSignatures(QSet<QString> assetIds) override {
        requests.append(assetIds);
        if (gate) co_await gate->pass();
        // Checked after the gate, so a test can hold the call and decide meanwhile that it fails.
        // The request is recorded either way.
        if (fails) throw std::runtime_error("signature store unavailable");
        QHash<QString, QString> found;
        for (const QString& id : assetIds)
            if (const auto it = signatureByID.constFind(id); it != signatureByID.constEnd()) found.insert(id, *it);
        co_return found;
    }

    QHash<QString, QString> signatureByID;
    QList<QSet<QString>> requests;
    bool fails = false;
    std::shared_ptr<TestGate> gate;
};

// One of each fake, and the engine dependencies that point at them.
struct FakeSearchProviders {
    std::shared_ptr<FakeSearchMetadata> metadata = std::make_shared<FakeSearchMetadata>();
    std::shared_ptr<FakeSemanticSearch> semantic = std::make_shared<FakeSemanticSearch>();
    std::shared_ptr<FakeVisualSearch> visual = std::make_shared<FakeVisualSearch>();
    std::shared_ptr<FakeHiddenAssets> hiddenAssets = std::make_shared<FakeHiddenAssets>();
    std::shared_ptr<FakeLowOCRBackfill> lowOCRBackfill = std::make_shared<FakeLowOCRBackfill>();
    std::shared_ptr<FakeInteractiveSearchLease> lease = std::make_shared<FakeInteractiveSearchLease>();
    std::shared_ptr<FakeDuplicateSignatures> duplicateSignatures = std::make_shared<FakeDuplicateSignatures>();

    // The entries are matched by position and must follow the order in SearchEngine::Dependencies;
    // the last one is left null. Only the pointers are copied, so changes made to a fake after the
    // engine was built still take effect.
    SearchEngine::Dependencies dependencies() const {
        return {metadata, semantic, visual, hiddenAssets, lowOCRBackfill, lease, duplicateSignatures, nullptr};
    }
};

} // namespace glimmerdeck::search::test
