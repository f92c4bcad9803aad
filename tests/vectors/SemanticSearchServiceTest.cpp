/*
 * Drives the semantic search service through model loading, embedding writes, queries, releases
 * and shutdown, against a real vector store in a temporary folder. A scripted loader decides
 * whether a load waits, fails, is cancelled or reads a small real model, while hooks supply
 * screenshot text and record progress. Most timing tests start a task without waiting for it, poll
 * until it has reached a known point, act, and then let it go on. Query tests swap the model for a
 * counted fake embedding, so cache behaviour shows up as the number of embeddings made. The
 * inference permit, the corpus generation and the failure count are the shared state watched
 * throughout.
 */
#include "VectorsFakes.h"

#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/TinyGguf.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/EmbeddingValidation.h"
#include "vectors/ModelResidencyPolicy.h"
#include "vectors/SemanticSearchService.h"
#include "vectors/VectorStoreDeletion.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>

using namespace glimmerdeck;
using library::ScreenshotSource;
using test::FakeBookkeeping;
using Result = TextEmbeddingWriteResult;

namespace {

// A loadable 1024-value model, written once for the whole suite and removed when the process exits
// (ctest runs every test suite in a process of its own, so a kept folder would pile up in /tmp).
const QString& bundledModels() {
    // Declared before path, so at exit the folder object is destroyed last, and its destructor
    // deletes the model with it.
    static const QTemporaryDir dir;
    // The initialiser runs on the first call only; later fixtures get the same path without
    // writing the weights again.
    static const QString path = [] {
        const QString folder = QDir(dir.path()).filePath(TextEmbeddingProcessor::ModelContract::folderName());
        QDir().mkpath(folder);
        inference::writeQwen3EmbeddingModel(QDir(folder).filePath(QStringLiteral("model.gguf")).toStdString(),
                                            inference::Qwen3EmbeddingShape::fullWidth(), 7);
        return dir.path();
    }();
    return path;
}

// Decides what each model load does: fail, stop as cancelled, or wait for the test, then load.
struct LoaderControl {
    // Raised on entry, before the hold. A test can therefore see that a load has reached the
    // loader while that load is still blocked there.
    std::atomic<int> calls{0};
    // How many of the coming loads still have to fail; each failing load takes one off.
    std::atomic<int> failures{0};
    std::atomic<bool> cancelNext{false};
    // Guards hold, which the test sets and a load takes, possibly on different threads.
    std::mutex mutex;
    std::shared_future<void> hold;

    // Arms a hold for the next load only. The caller keeps the promise and ends the wait with
    // set_value; a promise can give out its future once, so each hold needs a new one.
    void block(std::promise<void>& release) {
        std::lock_guard lock(mutex);
        hold = release.get_future().share();
    }
    // The returned function keeps a pointer to this object, so the control has to outlive the
    // processor that calls it.
    TextEmbeddingProcessor::Loader loader() {
        return [this](const std::filesystem::path& file) -> std::shared_ptr<TextEmbeddingProcessor::Model> {
            ++calls;
            std::shared_future<void> wait;
            {
                // The lock covers just the hand-over. Waiting inside it would make a later block()
                // hang until the held load was let go.
                std::lock_guard lock(mutex);
                // Taking the future out leaves hold empty, so a load that comes after this one
                // passes straight through.
                wait = std::exchange(hold, {});
            }
            if (wait.valid()) wait.wait();
            // Checked after the wait, so a held load can also be made to fail once it is let go.
            if (failures > 0) {
                --failures;
                throw GlimmerdeckError(QStringLiteral("weights unreadable"));
            }
            // The exchange clears the flag as it reads it, so one setting cancels one load.
            if (cancelNext.exchange(false)) throw CancellationError();
            return std::shared_ptr<TextEmbeddingProcessor::Model>(TextEmbeddingProcessor::Model::load(file, 512));
        };
    }
};

// Builds a repeatable 1024-value vector with values between -0.05 and 0.05. The seed sets the step
// of the sine; seed + 1 keeps seed 0 from giving a vector of zeros.
std::vector<float> spread(int seed) {
    std::vector<float> v(1024);
    for (int i = 0; i < 1024; ++i) v[static_cast<std::size_t>(i)] = std::sin(float(i * (seed + 1)) * 0.37f) * 0.05f;
    return v;
}

ScreenshotSource photo(const QString& id) { return *ScreenshotSource::fromAssetId(QStringLiteral("photos://") + id); }

// Gives each test its own store, settings and scripted loader. SetUp leaves the service unbuilt: a
// test calls make() first, with its own query operations or text hook where it needs them.
class SemanticSearchServiceTest : public test::TempRootTest {
protected:
    // The base is set up first and torn down last, so the paths used for the store and settings
    // belong to a root that is there for their whole life.
    void SetUp() override {
        TempRootTest::SetUp();
        bookkeeping = std::make_shared<FakeBookkeeping>();
        ChromaEmbeddingStore::Dependencies storeDeps;
        storeDeps.persistentPath = path(QStringLiteral("chroma_data"));
        storeDeps.bookkeeping = bookkeeping;
        storeDeps.prepareFolder = [](const QString& f) { QDir().mkpath(f); };
        store = std::make_unique<ChromaEmbeddingStore>(std::move(storeDeps));
        settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini")));
    }
    void TearDown() override {
        // The service goes before the store because it works through a plain pointer to it.
        service.reset();
        store.reset();
        TempRootTest::TearDown();
    }

    // Fills in just the four collaborators the constructor insists on. Each call makes a new
    // processor, so a caller may change or move the result without touching another test case.
    SemanticSearchService::Dependencies required() {
        SemanticSearchService::Dependencies deps;
        // The coordinator and the store are lent as raw pointers and stay owned by the fixture;
        // the processor and settings are shared.
        deps.inferenceCoordinator = &coordinator;
        deps.store = store.get();
        deps.processor = std::make_shared<TextEmbeddingProcessor>(TextEmbeddingProcessor::Configuration{}, paths(),
                                                                  bundledModels(), control.loader());
        deps.settings = settings;
        return deps;
    }
    // Builds the service from required() plus the optional hooks. Empty arguments leave the
    // matching hook empty, and the service then falls back on its own behaviour.
    void make(SemanticQueryOperations operations = {},
              std::function<QCoro::Task<>(ScreenshotSource)> ensureTextForAsset = {}) {
        auto deps = required();
        deps.queryOperations = std::move(operations);
        deps.ensureTextForAsset = std::move(ensureTextForAsset);
        deps.cachedText = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            // The coroutine does not suspend while it holds the lock, so the guard is released
            // before control goes back to whoever awaits the text.
            std::lock_guard lock(textMutex);
            // No entry means no cached text, whereas setText with an empty string yields an empty
            // but present value. Tests use both, and the service reports noText for either.
            if (!texts.contains(id)) co_return std::nullopt;
            co_return texts.value(id);
        };
        deps.beginDownload = [this](QString) { ++downloadsBegun; };
        deps.finishDownload = [this](QString) { ++downloadsFinished; };
        // Checks the reported name at once and keeps the fractions, so that their range can be
        // checked when the load is over.
        deps.updateLoadProgress = [this](QString service, double fraction) {
            EXPECT_EQ(service, QStringLiteral("SemanticSearchService"));
            progress.push_back(fraction);
        };
        service = std::make_unique<SemanticSearchService>(std::move(deps));
    }
    void setText(const QString& id, const QString& text) {
        std::lock_guard lock(textMutex);
        texts.insert(id, text);
    }
    // Turns the outcome of a load into a bool, so a test can run several failing loads in a row
    // and look at the failure count after each.
    bool loads() {
        try {
            blockingWait(service->loadModel());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    ModelInferenceCoordinator coordinator;
    // Declared ahead of the service, as is the coordinator, so both still exist if the service is
    // destroyed with the fixture's members.
    LoaderControl control;
    std::shared_ptr<FakeBookkeeping> bookkeeping;
    std::unique_ptr<ChromaEmbeddingStore> store;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<SemanticSearchService> service;
    // Guards texts, which the test fills while the service's text hook may be reading.
    std::mutex textMutex;
    QHash<QString, QString> texts;
    int downloadsBegun = 0, downloadsFinished = 0;
    std::vector<double> progress;
};

// Starts a load without blocking the test. A QCoro task runs at once up to its first suspension,
// so the call returns while the load is pending. error and done are written through pointers and
// must outlive the task; done is set last, so once it is true the error is final.
QCoro::Task<> loadInto(SemanticSearchService* service, std::exception_ptr* error, bool* done) {
    try {
        co_await service->loadModel();
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Removes one required collaborator at a time and expects the constructor to throw
// invalid_argument with that field's name in the text, so a wiring mistake can be traced from the
// message alone.
TEST_F(SemanticSearchServiceTest, MissingCollaboratorsAreNamed) {
    struct Case {
        const char* field;
        std::function<void(SemanticSearchService::Dependencies&)> drop;
    };
    const Case cases[] = {
        {"inferenceCoordinator", [](auto& deps) { deps.inferenceCoordinator = nullptr; }},
        {"store", [](auto& deps) { deps.store = nullptr; }},
        {"processor", [](auto& deps) { deps.processor.reset(); }},
        {"settings", [](auto& deps) { deps.settings.reset(); }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the previous set was moved into the constructor.
        auto deps = required();
        c.drop(deps);
        try {
            SemanticSearchService unwired(std::move(deps));
            ADD_FAILURE() << "built without " << c.field;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.field));
        }
    }
}

// Holds the first load inside the loader, starts a second one, and shows from the single loader
// call that the second waited for the first instead of loading again.
TEST_F(SemanticSearchServiceTest, ConcurrentCallersShareOneLoad) {
    make();
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    std::promise<void> release;
    // Must be armed before the first load starts, or that load could finish before the second
    // caller arrives.
    control.block(release);
    std::exception_ptr e1, e2;
    bool d1 = false, d2 = false;
    auto first = loadInto(service.get(), &e1, &d1);
    ASSERT_TRUE(test::waitUntil([&] { return control.calls == 1; }));
    auto second = loadInto(service.get(), &e2, &d2);
    // The log line is the sign that the second caller has joined the wait. Releasing the load
    // earlier could let it find the model loaded, and the sharing would go untested.
    ASSERT_TRUE(test::waitUntil([&] { return logs.messages().contains(QStringLiteral("Waiting for existing text embedding model load task...")); }));
    // The load is still held here, so this also shows that a snapshot does not wait for a load to
    // end.
    EXPECT_TRUE(blockingWait(service->diagnosticsSnapshot()).loadInProgress);
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return d1 && d2; }));
    EXPECT_FALSE(e1);
    EXPECT_FALSE(e2);
    EXPECT_EQ(control.calls.load(), 1);
    const auto diagnostics = blockingWait(service->diagnosticsSnapshot());
    EXPECT_TRUE(diagnostics.modelLoaded);
    EXPECT_FALSE(diagnostics.loadInProgress);
    // A successful load leaves this setting true; the settings file started empty in this test's
    // own folder.
    EXPECT_EQ(settings->boolValue(SemanticSearchService::hasEmbeddingsKey), true);
    // Polled, since the finish hook may run after the callers have already got their result.
    ASSERT_TRUE(test::waitUntil([&] { return downloadsFinished == 1; }));
    EXPECT_EQ(downloadsBegun, 1);
    ASSERT_FALSE(progress.empty());
    for (double f : progress) EXPECT_TRUE(f >= 0.0 && f <= 1.0);
    EXPECT_TRUE(blockingWait(service->preloadModel()));
}

// Failures add up to 1, 2 and 3, and the third switches loading off. From then on load requests
// are answered without calling the loader, until reset() clears both the count and the switch.
TEST_F(SemanticSearchServiceTest, ThreeCountedFailuresDisableUntilReset) {
    make();
    test::LoggerHarness logs(paths());
    // Exactly three, so the loader would succeed on a fourth call. The refusal below thus comes
    // from the service and not from the loader.
    control.failures = 3;
    for (int expected = 1; expected <= 3; ++expected) {
        EXPECT_FALSE(loads());
        EXPECT_EQ(blockingWait(service->failureCount()), expected);
    }
    EXPECT_TRUE(blockingWait(service->isLoadingDisabled()));
    EXPECT_TRUE(logs.messages().contains(
        QStringLiteral("[SemanticSearch] Semantic search is disabled due to repeated model loading failures")));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("[SemanticSearch] Failed to load semantic search model: weights unreadable")));
    try {
        blockingWait(service->loadModel());
        ADD_FAILURE() << "a disabled model loaded";
    } catch (const GlimmerdeckError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("weights unreadable")); // the recorded error, not wrapped again
    }
    // Still 3: the refused load did not reach the loader.
    EXPECT_EQ(control.calls.load(), 3);
    // The other entry points report the disabled state in their return values: false, failed and
    // an empty result, with no exception.
    EXPECT_FALSE(blockingWait(service->preloadModel()));
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(photo(QStringLiteral("A")), false, 0)), Result::failed);
    EXPECT_TRUE(blockingWait(service->search(QStringLiteral("hello"), 5)).empty());

    blockingWait(service->reset());
    EXPECT_FALSE(blockingWait(service->isLoadingDisabled()));
    EXPECT_EQ(blockingWait(service->failureCount()), 0);
    EXPECT_TRUE(loads());
}

// Two failures followed by a success must not count towards a later switch-off.
TEST_F(SemanticSearchServiceTest, ASuccessClearsTheFailureCount) {
    make();
    control.failures = 2;
    EXPECT_FALSE(loads());
    EXPECT_FALSE(loads());
    EXPECT_TRUE(loads());
    EXPECT_EQ(blockingWait(service->failureCount()), 0);
    // With the model still in memory the next load would have nothing to do, and the scripted
    // failure would not be met.
    blockingWait(service->releaseTextEmbeddingModel(QStringLiteral("test")));
    control.failures = 1;
    EXPECT_FALSE(loads());
    // Had the earlier two been kept, this would be 3 and loading would be disabled.
    EXPECT_EQ(blockingWait(service->failureCount()), 1);
    EXPECT_FALSE(blockingWait(service->isLoadingDisabled()));
}

// Covers two ways for a load to end as cancelled: the loader itself throws CancellationError, or a
// reset disowns the load while it runs. Neither may raise the failure count.
TEST_F(SemanticSearchServiceTest, CancelledLoadsAreNotCounted) {
    make();
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    control.cancelNext = true;
    EXPECT_THROW(blockingWait(service->loadModel()), CancellationError);
    EXPECT_EQ(blockingWait(service->failureCount()), 0);
    EXPECT_TRUE(logs.messages().contains(
        QStringLiteral("Text embedding model load cancelled (likely from search debounce) - not counting as failure")));

    // A reset disowns a running load: its caller is cancelled, nothing is counted, nothing stays loaded.
    control.failures = 1;
    std::promise<void> release;
    control.block(release);
    std::exception_ptr error;
    bool done = false;
    auto loading = loadInto(service.get(), &error, &done);
    // Call 1 was the cancelled load above, so 2 means that the held load is inside the loader.
    ASSERT_TRUE(test::waitUntil([&] { return control.calls == 2; }));
    // Started but not awaited: the load is still held, so the reset has to be under way before the
    // promise lets the load end.
    auto resetting = service->reset();
    release.set_value();
    blockingWait(std::move(resetting));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    EXPECT_EQ(blockingWait(service->failureCount()), 0);
    const auto diagnostics = blockingWait(service->diagnosticsSnapshot());
    EXPECT_FALSE(diagnostics.modelLoaded);
    EXPECT_FALSE(diagnostics.loadInProgress);
    // The disowned load used up the one scripted failure, so this load goes through.
    EXPECT_TRUE(loads());
}

TEST_F(SemanticSearchServiceTest, ReleaseUnloadsOnceAndKeepsAFailureRecord) {
    make();
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    ASSERT_TRUE(loads());
    // Both releases are started before either is awaited. The first unloads the model, and the
    // second must find nothing left to do instead of unloading twice.
    auto first = service->releaseTextEmbeddingModel(QStringLiteral("memory pressure"));
    auto second = service->releaseTextEmbeddingModel(QStringLiteral("second"));
    blockingWait(std::move(first));
    blockingWait(std::move(second));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Released text embedding model (memory pressure)")));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Text embedding model already released (second)")));
    EXPECT_FALSE(blockingWait(service->diagnosticsSnapshot()).modelLoaded);

    control.failures = 1;
    EXPECT_FALSE(loads());
    // Releasing memory is not a reset: a count that was cleared here would let a broken model be
    // retried without limit under memory pressure.
    blockingWait(service->releaseTextEmbeddingModel(QStringLiteral("memory pressure")));
    EXPECT_EQ(blockingWait(service->failureCount()), 1); // a failed state is left alone
    bool textReleased = false, visualReleased = false;
    // Both callbacks are expected to have finished by the time the returned task ends, one for the
    // text model and one for the visual model.
    blockingWait(ModelResidencyPolicy::releaseForMemoryPressure(
        [&]() -> QCoro::Task<> {
            textReleased = true;
            co_return;
        },
        [&]() -> QCoro::Task<> {
            visualReleased = true;
            co_return;
        }));
    EXPECT_TRUE(textReleased && visualReleased);
}

// Walks the limits of what counts as a usable vector. Each rejected case differs from an accepted
// one in as little as possible, so that one rule at a time is tested.
TEST(EmbeddingValidation, Edges) {
    std::vector<float> mostlyZero(1024, 0.0f);
    // Fills indices 0, 4, 8 up to 1020, which makes 256 values. The signs alternate so that the
    // vector cannot fail for being constant.
    for (int i = 0; i < 256; ++i) mostlyZero[static_cast<std::size_t>(i * 4)] = (i % 2 ? 0.2f : -0.2f);
    auto justEnough = mostlyZero;
    // Index 1 was still zero, so this is the 257th non-zero value: exactly a quarter of 1024 is
    // rejected, one more passes.
    justEnough[1] = 0.2f;
    // Four values of size 50 give sqrt(4 * 2500) = 100, the first magnitude that is too large. One
    // is negative because a constant vector is rejected anyway.
    std::vector<float> hundred(4, 50.0f);
    hundred[0] = -50.0f;
    // Starts from the accepted vector, so the one NaN is the sole reason for the rejection; the
    // infinite case is built the same way.
    std::vector<float> withNaN = justEnough;
    withNaN[3] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInf = justEnough;
    withInf[5] = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> vector;
        bool valid;
    } cases[] = {
        {"empty", {}, false},
        {"256 of 1024 non-zero", mostlyZero, false},
        {"257 of 1024 non-zero", justEnough, true},
        {"magnitude exactly 100", hundred, false},
        {"not a number", withNaN, false},
        {"infinite", withInf, false},
        {"constant", std::vector<float>(16, 0.5f), false},
        {"spread", spread(1), true},
    };
    for (const auto& c : cases) EXPECT_EQ(EmbeddingValidation::validateEmbedding(c.vector, QStringLiteral("x")), c.valid) << c.name;
    // The shortest text that reads back as the same float, not the longer decimal expansion of
    // 0.1f.
    EXPECT_EQ(EmbeddingValidation::shortestFloat(0.1f), QStringLiteral("0.1"));
}

// Negative and non-finite distances are dropped, while matches that carry no distance at all pass
// through. Negative zero is not below zero and stays.
TEST(EmbeddingValidation, DistanceFilterAndStatistics) {
    std::vector<ChromaEmbeddingMatch> none(3);
    EXPECT_EQ(EmbeddingValidation::filterMatchesByDistance(none).size(), 3u);
    std::vector<ChromaEmbeddingMatch> five(5);
    const float distances[] = {0.5f, -0.1f, -0.0f, 2.0f, 0.25f};
    for (int i = 0; i < 5; ++i) five[static_cast<std::size_t>(i)].distance = distances[i];
    std::vector<ChromaEmbeddingMatch> bad = five;
    bad[3].distance = std::numeric_limits<float>::infinity();
    // Of the five, -0.1 goes and 0.5, -0, 2 and 0.25 remain. In bad the 2 has become infinite and
    // goes as well, which leaves three.
    EXPECT_EQ(EmbeddingValidation::filterMatchesByDistance(five).size(), 4u);
    EXPECT_EQ(EmbeddingValidation::filterMatchesByDistance(bad).size(), 3u);
    // The mean is (0.5 - 0 + 2 + 0.25) / 4 = 2.75 / 4 = 0.6875.
    EXPECT_EQ(EmbeddingValidation::distanceStatistics(EmbeddingValidation::filterMatchesByDistance(five)),
              QStringLiteral("Distance stats: min=-0, max=2, mean=0.6875"));
    // Without a single distance there is nothing to summarise, so no text is returned.
    EXPECT_FALSE(EmbeddingValidation::distanceStatistics(none));
}

// Follows one screenshot through the possible write results: stored, already present, text gone,
// and stale after removal.
TEST_F(SemanticSearchServiceTest, ScreenshotVectorsWithTheRealModel) {
    make();
    const ScreenshotSource a = photo(QStringLiteral("A"));
    setText(a.id(), QStringLiteral("hello world, the quarterly invoice for the hosting account is attached"));
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(a, false, 0)), Result::stored);
    EXPECT_TRUE(blockingWait(store->hasTextEmbedding(a.id())));
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(a, false, 0)), Result::alreadyPresent);

    const auto generation = blockingWait(service->embeddingGeneration());
    setText(a.id(), QString());
    // With true the existing vector does not end the call early. The text is read again, found
    // empty, and the outdated vector is deleted, which moves the generation by one.
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(a, true, 0)), Result::noText);
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(a.id())));
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation + 1);
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(photo(QStringLiteral("B")), false, 0)), Result::noText);

    EXPECT_TRUE(blockingWait(service->removeAsset(a.id())));
    // The text is empty and the arguments are those used before, yet the answer is stale and not
    // noText: the removal takes precedence over the state of the text.
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(a, false, 0)), Result::stale);

    // Not registered, but a Photos id: built from the id, registered and embedded.
    const QString c = QStringLiteral("photos://C");
    setText(c, QStringLiteral("hello world"));
    EXPECT_TRUE(blockingWait(service->refreshEmbedding(c)));
    EXPECT_TRUE(blockingWait(store->hasTextEmbedding(c)));
    EXPECT_EQ(blockingWait(service->diagnosticsSnapshot()).registeredAssetCount, 2);
}

// Takes the inference permit as a search's query embedding does.
QCoro::Task<> waitAsAQuery(ModelInferenceCoordinator* coordinator, ModelInferenceCoordinator::Permit* into) {
    // The true argument queues the request among the priority waiters, which the test below checks
    // through priorityWaiterCount().
    auto acquiring = coordinator->acquire(ModelInferenceCoordinator::Workload::textEmbedding, true);
    *into = co_await std::move(acquiring);
}

// A query that comes to wait for the permit while a screenshot's text is embedded goes first: the
// model's computation gives way mid-graph, runs again after the query and stores the vector it would
// have stored with nothing in its way.
TEST_F(SemanticSearchServiceTest, AWaitingQueryInterruptsTheTextEmbeddingWhichRunsAgain) {
    const ScreenshotSource a = photo(QStringLiteral("A")), b = photo(QStringLiteral("B"));
    const QString text = QStringLiteral("hello world, the quarterly invoice for the hosting account is attached");
    const auto recognizing = std::make_shared<test::TestGate>();
    // Serves as the text recognition hook. For A it waits at the gate and then stores the text;
    // for B it returns at once. id and text are captured by value because the service keeps the
    // hook beyond this statement.
    make({}, [this, recognizing, id = a.id(), text](ScreenshotSource screenshot) -> QCoro::Task<> {
        if (screenshot.id() != id) co_return;
        co_await recognizing->pass();
        setText(id, text);
    });
    setText(b.id(), text);
    // B gets the same text and is embedded without interruption, so its vector is the reference
    // for A's.
    ASSERT_EQ(blockingWait(service->addScreenshotEmbedding(b, false, 0)), Result::stored);

    // The model is released while A's text is recognized, so A's embedding loads it again under the
    // permit: that load holds the batch while the query comes to wait.
    auto writing = service->addScreenshotEmbedding(a, false, 0);
    // A's write is now parked in recognition and holds no permit, so the release that follows can
    // get through.
    ASSERT_TRUE(test::waitUntil([&] { return recognizing->waiterCount() == 1; }));
    blockingWait(service->releaseTextEmbeddingModel(QStringLiteral("memory pressure")));
    std::promise<void> loaded;
    control.block(loaded);
    // B's write has already loaded the model, so calls are compared with this count and not with a
    // fixed number.
    const int loadsBefore = control.calls;
    recognizing->open();
    ASSERT_TRUE(test::waitUntil([&] { return control.calls == loadsBefore + 1; }));
    EXPECT_EQ(coordinator.semaphore().count(), 0) << "the batch holds the permit";

    ModelInferenceCoordinator::Permit query;
    auto querying = waitAsAQuery(&coordinator, &query);
    // No polling needed: the task ran up to its wait for the permit before the call returned.
    EXPECT_EQ(coordinator.semaphore().priorityWaiterCount(), 1u);
    loaded.set_value();
    // The batch hands the permit over and lines up for it again.
    ASSERT_TRUE(test::waitUntil([&] { return query.isHeld() && coordinator.semaphore().waiterCount() == 1; }));
    // The batch is queued behind the query, so A's vector cannot have been written yet.
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(a.id())));
    query.release();
    EXPECT_EQ(blockingWait(std::move(writing)), Result::stored);

    // A's vector is B's: equally far from any vector.
    const auto fromText = blockingWait(service->searchWithDistances(text, 2));
    ASSERT_EQ(fromText.size(), 2u);
    ASSERT_TRUE(fromText[0].second && fromText[1].second);
    EXPECT_NEAR(*fromText[0].second, *fromText[1].second, 1e-5);
    // A second probe, unrelated to the text. Equal distances to it as well make it much less
    // likely that two different vectors merely look alike from one side.
    const auto fromSpread = blockingWait(store->queryTextEmbeddings(spread(3), 2));
    ASSERT_EQ(fromSpread.size(), 2u);
    ASSERT_TRUE(fromSpread[0].distance && fromSpread[1].distance);
    EXPECT_NEAR(*fromSpread[0].distance, *fromSpread[1].distance, 1e-5);
    // The permit is back, so neither the interrupted run nor the repeated one kept it.
    EXPECT_EQ(coordinator.semaphore().count(), 1);
}

// A delete that lands while the vector is computed wins over the write.
TEST_F(SemanticSearchServiceTest, DeleteDuringTheWriteMakesItStale) {
    make();
    // Loading beforehand keeps the model load out of the timing below.
    ASSERT_TRUE(loads());
    const ScreenshotSource a = photo(QStringLiteral("A"));
    setText(a.id(), QStringLiteral("hello world"));
    // Stops the write at its bookkeeping save. That gives a fixed point for the delete: after the
    // write has begun and before it can complete.
    bookkeeping->pauseSaves();
    auto writing = service->addScreenshotEmbedding(a, false, 0);
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 1; }));
    // Finishes while saves are still paused, so the delete is settled before the write resumes and
    // finds itself outdated.
    EXPECT_TRUE(blockingWait(store->deleteEmbedding(a.id())));
    bookkeeping->resumeSaves();
    EXPECT_EQ(blockingWait(std::move(writing)), Result::stale);
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(a.id())));
}

// Replaces the model with a computed vector, so a query needs no model load and embeds counts how
// often the vector cache failed to help.
class SemanticQueryTest : public SemanticSearchServiceTest {
protected:
    // Without a retrieve function the service queries the real store; a test that passes one
    // dictates the matches itself.
    void makeWithFakeEmbedding(std::function<QCoro::Task<std::vector<ChromaEmbeddingMatch>>(std::vector<float>, std::int64_t)> retrieve = {}) {
        SemanticQueryOperations operations;
        operations.preprocess = [](QString q) -> QCoro::Task<QString> { co_return q.trimmed(); };
        operations.embed = [this](QString q) -> QCoro::Task<std::vector<float>> {
            // Counts calls, not distinct queries: a repeated query raises it again unless a cache
            // answers first.
            ++embeds;
            // The seed falls in 0 to 96 and depends on the trimmed query alone, so the same query
            // gets the same vector within a run.
            co_return spread(static_cast<int>(qHash(q) % 97));
        };
        operations.retrieve = std::move(retrieve);
        make(std::move(operations));
    }
    std::atomic<int> embeds{0};
};

TEST_F(SemanticQueryTest, MatchCacheFollowsTheCorpusGeneration) {
    makeWithFakeEmbedding();
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    // Three vectors go into the store but two ids are registered below, so the third match has no
    // screenshot to be returned as.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(blockingWait(store->addEmbedding(photo(QString::number(i)).id(), spread(i), std::nullopt, 0)));
    blockingWait(service->registerAssets({photo(QStringLiteral("0")), photo(QStringLiteral("1"))}));
    const auto first = blockingWait(service->search(QStringLiteral("invoice"), 3));
    EXPECT_EQ(first.size(), 2u); // the third id is not registered
    const auto again = blockingWait(service->search(QStringLiteral("invoice"), 3));
    EXPECT_EQ(again, first);
    auto diagnostics = blockingWait(service->diagnosticsSnapshot());
    EXPECT_EQ(embeds.load(), 1);
    // The repeated search was answered by the match cache before the vector cache was consulted:
    // the one miss is from the first search and there is no hit.
    EXPECT_EQ(diagnostics.queryVectorCacheHits, 0);
    EXPECT_EQ(diagnostics.queryVectorCacheMisses, 1);

    // Registering a new id moves the generation, so the cached matches no longer apply. The query
    // vector does not depend on the corpus and is reused, hence one vector hit and still one
    // embedding.
    blockingWait(service->registerAssets({photo(QStringLiteral("2"))}));
    const auto afterChange = blockingWait(service->search(QStringLiteral("invoice"), 3));
    EXPECT_EQ(afterChange.size(), 3u);
    diagnostics = blockingWait(service->diagnosticsSnapshot());
    EXPECT_EQ(embeds.load(), 1);
    EXPECT_EQ(diagnostics.queryVectorCacheHits, 1);
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("[semantic-query-vector-cache] hit entries=1 hits=1 misses=1")));

    // The same registrations again change nothing; a different set moves the generation.
    const auto generation = blockingWait(service->embeddingGeneration());
    blockingWait(service->replaceRegisteredAssets({photo(QStringLiteral("0")), photo(QStringLiteral("1")), photo(QStringLiteral("2"))}));
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation);
    blockingWait(service->replaceRegisteredAssets({photo(QStringLiteral("0"))}));
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation + 1);
    // Clears the entries of both caches and the counters too, as the zero hits below show.
    blockingWait(service->clearQueryCaches());
    diagnostics = blockingWait(service->diagnosticsSnapshot());
    EXPECT_EQ(diagnostics.queryCacheCount, 0);
    EXPECT_EQ(diagnostics.queryVectorCacheCount, 0);
    EXPECT_EQ(diagnostics.queryVectorCacheHits, 0);
}

// Fills the cache to its 50 results and shows which entry the next one pushes out. The store is
// empty, so this also shows that empty results are cached.
TEST_F(SemanticQueryTest, LeastRecentlyUsedResultIsEvicted) {
    makeWithFakeEmbedding();
    for (int i = 0; i < 50; ++i) blockingWait(service->search(QStringLiteral("q%1").arg(i), 5));
    // Without this use q0 would be the oldest entry and would be evicted by q50 in place of q1.
    blockingWait(service->search(QStringLiteral("q0"), 5)); // now the most recent
    blockingWait(service->search(QStringLiteral("q50"), 5));
    EXPECT_EQ(blockingWait(service->diagnosticsSnapshot()).queryCacheCount, 50);
    // q0 to q49 make 50 embeddings and q50 one more; repeating q0 added none.
    EXPECT_EQ(embeds.load(), 51);
    blockingWait(service->search(QStringLiteral("q0"), 5));
    EXPECT_EQ(embeds.load(), 51);
    blockingWait(service->search(QStringLiteral("q1"), 5)); // evicted from both caches
    EXPECT_EQ(embeds.load(), 52);
}

// Feeds in one negative distance, one repeated id and one unregistered id to show how the two
// search calls differ in what they drop.
TEST_F(SemanticQueryTest, DistancesUnregisteredIdsAndRepeats) {
    makeWithFakeEmbedding([](std::vector<float>, std::int64_t) -> QCoro::Task<std::vector<ChromaEmbeddingMatch>> {
        std::vector<ChromaEmbeddingMatch> matches;
        const char* ids[] = {"photos://a", "photos://b", "photos://a", "photos://ghost", "photos://c"};
        const float distances[] = {0.1f, -0.5f, 0.2f, 0.3f, 0.4f};
        for (int i = 0; i < 5; ++i) matches.push_back({QString::fromLatin1(ids[i]), distances[i], distances[i], {}, {}});
        co_return matches;
    });
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    blockingWait(service->registerAssets({photo(QStringLiteral("a")), photo(QStringLiteral("b")), photo(QStringLiteral("c"))}));
    const auto found = blockingWait(service->search(QStringLiteral("x"), 5));
    // Validation drops b for its -0.5 and keeps 4 of 5; ghost is not registered, and the second a
    // is a repeat. That leaves a and c, in the order retrieved.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id(), QStringLiteral("photos://a"));
    EXPECT_EQ(found[1].id(), QStringLiteral("photos://c"));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Semantic distance validation kept 4/5 matches")));
    const auto withDistances = blockingWait(service->searchWithDistances(QStringLiteral("x"), 5));
    // Here only ghost is left out: the result is a, b, a, c.
    ASSERT_EQ(withDistances.size(), 4u); // b with its negative distance, a twice
    EXPECT_EQ(withDistances[1].first.id(), QStringLiteral("photos://b"));
    EXPECT_EQ(withDistances[2].first.id(), QStringLiteral("photos://a"));
}

TEST_F(SemanticQueryTest, InvalidQueryVectorsAreNotCached) {
    SemanticQueryOperations operations;
    operations.preprocess = [](QString q) -> QCoro::Task<QString> { co_return q; };
    operations.embed = [this](QString) -> QCoro::Task<std::vector<float>> {
        ++embeds;
        // Equal values make a constant vector, which validation rejects.
        co_return std::vector<float>(512, 0.03f);
    };
    make(std::move(operations));
    test::LoggerHarness logs(paths());
    EXPECT_TRUE(blockingWait(service->search(QStringLiteral("abc"), 5)).empty());
    EXPECT_TRUE(blockingWait(service->search(QStringLiteral("abc"), 5)).empty());
    // A rejected vector is not kept, so the second search has to embed again.
    EXPECT_EQ(embeds.load(), 2);
    // The message gives the length of the query, 3 for "abc", and not its text.
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Search embedding failed validation (queryLength=3)")));
}

// The query path with the real model and the real store end to end.
TEST_F(SemanticSearchServiceTest, QueryThroughTheModel) {
    make();
    const ScreenshotSource a = photo(QStringLiteral("A"));
    setText(a.id(), QStringLiteral("hello world"));
    ASSERT_EQ(blockingWait(service->addScreenshotEmbedding(a, false, 0)), Result::stored);
    // Makes the query load the model by itself instead of finding it left over from the write.
    blockingWait(service->releaseTextEmbeddingModel(QStringLiteral("test")));
    const auto found = blockingWait(service->searchWithDistances(QStringLiteral("hello world"), 3));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first.id(), a.id());
    EXPECT_TRUE(blockingWait(service->diagnosticsSnapshot()).modelLoaded); // reloaded on demand
}

} // namespace

namespace {

// Content counts as searchable when the model is loaded or when vectors are stored, so each
// condition is set up without the other. The deletions then go through the hook that ties the
// service to the store.
TEST_F(SemanticSearchServiceTest, SearchableContentAndRemovalThroughTheLibraryHook) {
    make();
    EXPECT_FALSE(blockingWait(service->hasSearchableContent()));
    ASSERT_TRUE(loads());
    EXPECT_TRUE(blockingWait(service->hasSearchableContent()));
    // With the model gone, the next positive answer must come from the stored vectors.
    blockingWait(service->releaseTextEmbeddingModel(QStringLiteral("test")));
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("photos://A"), spread(1), std::nullopt, 0)));
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("photos://A"), {{QStringLiteral("t0"), {1, 2, 3}}}, 0)));
    EXPECT_TRUE(blockingWait(service->hasSearchableContent()));

    VectorStoreDeletion deletion(*service, *store);
    const auto generation = blockingWait(service->embeddingGeneration());
    EXPECT_TRUE(blockingWait(deletion.deleteTextEmbedding(QStringLiteral("photos://A"))));
    EXPECT_TRUE(blockingWait(deletion.deleteVisualEmbedding(QStringLiteral("photos://A"))));
    // Two deletions, one text and one visual, move the generation by one in total.
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation + 1);
    EXPECT_FALSE(blockingWait(store->hasVisualEmbedding(QStringLiteral("photos://A"))));
    EXPECT_FALSE(blockingWait(service->hasSearchableContent()));
}

// While a release waits for the inference permit, loads are refused at once.
TEST_F(SemanticSearchServiceTest, LoadsAreRefusedDuringAResidencyMutation) {
    make();
    ASSERT_TRUE(loads());
    // Occupies the permit, so the release below has to queue and the state under test lasts as
    // long as the test needs it.
    auto held = blockingWait(coordinator.acquire(ModelInferenceCoordinator::Workload::visualEmbedding, false));
    auto releasing = service->releaseTextEmbeddingModel(QStringLiteral("memory pressure"));
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.semaphore().priorityWaiterCount() == 1; }));
    // The load must be refused, not queued: the permit is held by this very test, so a queued load
    // would leave blockingWait stuck.
    EXPECT_THROW(blockingWait(service->loadModel()), CancellationError);
    held.release();
    blockingWait(std::move(releasing));
    EXPECT_FALSE(blockingWait(service->diagnosticsSnapshot()).modelLoaded);
    // The refusal ends with the release; it leaves no lasting block on loading.
    EXPECT_TRUE(loads());
}

// Destroying the service with a load in flight cancels what can be cancelled and waits for the rest,
// so nothing runs on into the freed service (caught under ASan).
TEST_F(SemanticSearchServiceTest, DestroyingTheServiceWithALoadInFlightEndsTheLoadFirst) {
    struct Case {
        const char* name;
        bool waitsForThePermit; // else it is inside the model loader, which cannot be cancelled
    };
    for (const Case c : {Case{"waiting for the inference permit", true}, Case{"inside the model loader", false}}) {
        SCOPED_TRACE(c.name);
        make();
        ModelInferenceCoordinator::Permit held;
        std::promise<void> release;
        // The control is shared by both cases, so calls are counted from here.
        const int callsBefore = control.calls;
        if (c.waitsForThePermit) held = blockingWait(coordinator.acquire(ModelInferenceCoordinator::Workload::visualEmbedding, false));
        else control.block(release);
        std::exception_ptr error;
        bool done = false;
        auto loading = loadInto(service.get(), &error, &done);
        if (c.waitsForThePermit) {
            // Makes sure that the load is really queued before the service is destroyed; otherwise
            // the case would test a load that had not got that far.
            ASSERT_TRUE(test::waitUntil([&] { return coordinator.semaphore().priorityWaiterCount() == 1; }));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return control.calls == callsBefore + 1; }));
            // Runs inside the destructor's wait, which keeps this thread's event loop going.
            QMetaObject::invokeMethod(qApp, [&release] { release.set_value(); }, Qt::QueuedConnection);
        }
        // Returns once the load has ended. In the first case the permit is still held by the test,
        // so the wait must end by cancellation and not by getting the permit.
        service.reset();
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        if (c.waitsForThePermit) {
            ASSERT_TRUE(error);
            EXPECT_THROW(std::rethrow_exception(error), CancellationError);
            // The cancelled load has also left the queue, so releasing the permit does not hand it
            // to a dead waiter.
            EXPECT_EQ(coordinator.semaphore().priorityWaiterCount(), 0u);
            held.release();
        } else {
            EXPECT_FALSE(error) << "the load ended before the service went";
        }
        // In both cases the permit must be available again, whether the load was cancelled or ran
        // to its end.
        EXPECT_EQ(coordinator.semaphore().count(), 1);
        EXPECT_EQ(control.calls, callsBefore + (c.waitsForThePermit ? 0 : 1));
    }
}

} // namespace

namespace {

// After an identity move the results name the new id, also for a query answered before the move.
TEST_F(SemanticQueryTest, MigratedAssetsAreFoundUnderTheirNewId) {
    makeWithFakeEmbedding();
    const ScreenshotSource before = photo(QStringLiteral("old")), after = photo(QStringLiteral("new"));
    ASSERT_TRUE(blockingWait(store->addEmbedding(before.id(), spread(1), std::nullopt, 0)));
    blockingWait(service->registerAssets({before}));
    // This search also puts a match under the old id into the cache, which the migration must make
    // unusable.
    EXPECT_EQ(blockingWait(service->search(QStringLiteral("receipt"), 3)), std::vector<ScreenshotSource>{before});

    // The vector changes its id in the store first; the service then moves its registration to
    // match.
    ASSERT_TRUE(blockingWait(store->migrateEmbeddingIdentity(before.id(), after.id())));
    const auto generation = blockingWait(service->embeddingGeneration());
    blockingWait(service->migrateAsset(before.id(), after.id()));
    // The new generation is what keeps the cached match with the old id from being found.
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation + 1);
    EXPECT_EQ(blockingWait(service->search(QStringLiteral("receipt"), 3)), std::vector<ScreenshotSource>{after});
    // The new id takes the place of the old one; a count of 2 would mean that the old registration
    // was left behind.
    EXPECT_EQ(blockingWait(service->diagnosticsSnapshot()).registeredAssetCount, 1);

    // The same id twice changes nothing.
    blockingWait(service->migrateAsset(after.id(), after.id()));
    EXPECT_EQ(blockingWait(service->embeddingGeneration()), generation + 1);
}

TEST_F(SemanticQueryTest, AMigrationToAnIdWithoutAScreenshotUnregistersTheOldId) {
    makeWithFakeEmbedding();
    const QString gone = path(QStringLiteral("shots/a.png"));
    // Built directly from a path, so the first search works without an image on disk.
    const ScreenshotSource file(library::CustomAsset(gone, QUrl::fromLocalFile(gone), std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(blockingWait(store->addEmbedding(file.id(), spread(2), std::nullopt, 0)));
    blockingWait(service->registerAssets({file}));
    EXPECT_EQ(blockingWait(service->search(QStringLiteral("receipt"), 3)).size(), 1u);

    const QString renamed = path(QStringLiteral("shots/b.png")); // no file there: no screenshot for it
    ASSERT_TRUE(blockingWait(store->migrateEmbeddingIdentity(file.id(), renamed)));
    blockingWait(service->migrateAsset(file.id(), renamed));
    // The store still has the vector under the new id, but no registered screenshot belongs to it,
    // so the match is left out.
    EXPECT_TRUE(blockingWait(service->search(QStringLiteral("receipt"), 3)).empty());
    EXPECT_EQ(blockingWait(service->diagnosticsSnapshot()).registeredAssetCount, 0);
}

// With a token cancelled before the call, each operation gives its ordinary negative result and no
// exception: empty, stale or false.
TEST_F(SemanticQueryTest, CancelledWorkStoresNothing) {
    makeWithFakeEmbedding();
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(blockingWait(service->search(QStringLiteral("invoice"), 3, cancelled.token())).empty());
    EXPECT_TRUE(blockingWait(service->searchWithDistances(QStringLiteral("invoice"), 3, cancelled.token())).empty());
    // Both searches stopped before the embedding step, so no vector was computed that could have
    // been cached.
    EXPECT_EQ(embeds.load(), 0);
    const ScreenshotSource a = photo(QStringLiteral("A"));
    // The text is there, so stale can only come from the cancellation and not from a lack of text.
    setText(a.id(), QStringLiteral("hello world"));
    EXPECT_EQ(blockingWait(service->addScreenshotEmbedding(a, false, 0, cancelled.token())), Result::stale);
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(a.id())));
    EXPECT_FALSE(blockingWait(service->refreshEmbedding(a.id(), cancelled.token())));
}

} // namespace
