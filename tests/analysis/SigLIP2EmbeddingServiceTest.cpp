/*
 * Drives SigLIP2EmbeddingService from the test thread and checks when encoders load, unload, wait
 * for the inference permit and give way to other work. The fixture supplies a fake processor, a
 * virtual clock and a coordinator, so a test can set what is resident, hold the permit itself or
 * move time by hand. Held image work runs on a pool thread until the test finishes it, while the
 * service's coroutines go on as the test waits. One test uses the real processor over tiny
 * generated models instead.
 */
#include "analysis/SigLIP2EmbeddingService.h"
#include "analysis/SigLIP2ModelSource.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/VirtualClock.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using Residency = SigLIP2EmbeddingService::Residency;

namespace {

// An image computation that lasts until the test finishes it. It runs on a pool thread, as the encoder
// does, and asks its `interrupted` check between steps, as a graph does between operations.
class HeldComputation {
public:
    // The record of one call of run(). Work that gives way and runs again adds a second record, so
    // the records are in the order in which the computations began.
    struct Run {
        CpuBudget::Demand demand = CpuBudget::Demand::interactive;
        bool interruptible = false; // it was given a check
        int checks = 0;
        bool interrupted = false;
        bool finished = false;
    };

    // On a pool thread: returns once finished, or throws InferenceInterrupted when the check says so first.
    void run(const ModelComputation& computation) {
        // The lock is held except during wait_for, so the interrupted check is called under
        // m_mutex and must not call back into this object.
        std::unique_lock lock(m_mutex);
        // An index stays valid when a later run makes m_runs grow and move its elements; a
        // reference would not.
        const std::size_t index = m_runs.size();
        m_runs.push_back({computation.demand, static_cast<bool>(computation.interrupted)});
        // Nothing clears m_finished, so a run that begins after finish() ends without asking its
        // check.
        while (!m_finished) {
            if (!m_paused && computation.interrupted) {
                ++m_runs[index].checks;
                if (computation.interrupted()) {
                    m_runs[index].interrupted = true;
                    throw inference::InferenceInterrupted();
                }
            }
            // The timeout is needed because the interrupted check can turn true without a
            // notification on m_changed. A notification from set() merely ends the wait sooner.
            m_changed.wait_for(lock, std::chrono::milliseconds(1)); // the next operation
        }
        m_runs[index].finished = true;
    }

    // Between pause() and resume() the computation is inside one long operation: it asks nothing.
    void pause() { set(m_paused, true); }
    void resume() { set(m_paused, false); }
    void finish() { set(m_finished, true); }

    // Returns a copy, because a pool thread may change the records as soon as the lock is dropped.
    std::vector<Run> runs() const {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    // The latest run is under way: neither finished nor interrupted.
    bool running() const {
        std::lock_guard lock(m_mutex);
        return !m_runs.empty() && !m_runs.back().finished && !m_runs.back().interrupted;
    }

private:
    // run() reads the flags under the same mutex, so they are written under it too. Notifying
    // after the unlock lets the woken thread take the mutex without waiting for this one.
    void set(bool& flag, bool value) {
        {
            std::lock_guard lock(m_mutex);
            flag = value;
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Run> m_runs;
    bool m_paused = false;
    bool m_finished = false;
};

// A processor whose loads can be held open by a gate, and whose image computations by a HeldComputation.
class FakeProcessor : public SigLIP2EmbeddingProcessing {
public:
    // Set when a load completes and cleared by the release methods. Tests also write them directly
    // to make an encoder look resident.
    bool image = false, text = false;
    // Counted before the gate, so 1 means that a load has begun, not that it has succeeded.
    int imageLoads = 0, textLoads = 0;
    std::shared_ptr<test::TestGate> gate;
    // Thrown by either load after the gate and before its flag is set, so a failed load leaves the
    // encoder as it was.
    std::optional<SigLIP2Error> loadError;
    // When null, image work returns its fixed result without going to the pool.
    std::shared_ptr<HeldComputation> held;

    bool isImageModelLoaded() const override { return image; }
    bool isTextModelLoaded() const override { return text; }
    QCoro::Task<> ensureImageModelLoaded() override {
        ++imageLoads;
        auto waiting = waitGate();
        co_await std::move(waiting);
        if (loadError) throw *loadError;
        image = true;
    }
    QCoro::Task<> ensureTextModelLoaded() override {
        ++textLoads;
        auto waiting = waitGate();
        co_await std::move(waiting);
        if (loadError) throw *loadError;
        text = true;
    }
    // Loads one after the other: if the image load throws, the text load does not begin and
    // textLoads stays unchanged.
    QCoro::Task<> ensureModelsLoaded() override {
        auto a = ensureImageModelLoaded();
        co_await std::move(a);
        auto b = ensureTextModelLoaded();
        co_await std::move(b);
    }
    QCoro::Task<std::vector<float>> embedImage(QImage, ModelComputation computation) override {
        auto computing = compute(std::move(computation));
        co_await std::move(computing);
        std::vector<float> v{1, 2, 3};
        co_return v;
    }
    QCoro::Task<TileVectors> embedImageTiles(QImage, ModelComputation computation) override {
        auto computing = compute(std::move(computation));
        co_await std::move(computing);
        TileVectors t{{QStringLiteral("t0"), {1.0f}}};
        co_return t;
    }
    // Does not go through compute(), so a query is not held up by a HeldComputation; if it waits,
    // it waits for the permit. Its {4, 5} cannot be confused with the image result {1, 2, 3}.
    QCoro::Task<std::vector<float>> embedText(QString) override {
        std::vector<float> v{4, 5};
        co_return v;
    }
    void releaseImageModel() override { image = false; }
    void releaseAllModels() override { image = text = false; }

private:
    // Off this thread, so the service's thread stays free to queue the work that comes meanwhile.
    QCoro::Task<> compute(ModelComputation computation) {
        if (!held) co_return;
        // The job owns a share of the HeldComputation and its own copy of the computation, so both
        // stay alive on the pool even if a test assigns another `held` meanwhile.
        auto job = runOn(Executor::pool(), [work = held, computation = std::move(computation)] { work->run(computation); });
        co_await std::move(job);
    }
    QCoro::Task<> waitGate() {
        if (!gate) co_return;
        // The local copy keeps the gate alive across the suspension, whatever happens to the
        // member.
        auto g = gate;
        auto waiting = g->pass();
        co_await std::move(waiting);
    }
};

// What a task came to, filled in when it ends. Shared, so that a task a failed test leaves behind
// still writes into live memory.
template <typename T> struct Settled {
    // At most one of value and error gets set; while both are empty the task is still under way.
    std::optional<T> value;
    std::exception_ptr error;
    bool done() const { return value.has_value() || error != nullptr; }
};

// Both parameters are taken by value, so the coroutine frame owns the task and a share of the
// result after settle() has returned. Catching everything turns a failure into a value the test
// can look at, since nobody awaits this coroutine.
template <typename T> QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Settled<T>> into) {
    try {
        into->value.emplace(co_await std::move(task));
    } catch (...) {
        into->error = std::current_exception();
    }
}

// Lets `task` run on by itself and returns what it comes to.
template <typename T> std::shared_ptr<Settled<T>> settle(QCoro::Task<T> task) {
    auto into = std::make_shared<Settled<T>>();
    // The returned task is dropped on purpose. A QCoro task starts at once and runs on without its
    // handle, so by the time settle() returns, the work has reached its first suspension.
    settleInto(std::move(task), into);
    return into;
}

class SigLIP2ServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        test::TempRootTest::SetUp();
        clock = std::make_shared<VirtualClock>();
        SigLIP2EmbeddingService::Dependencies deps;
        // Points `fake` at the newest processor, so a pointer or setting taken from an earlier one
        // no longer counts after a refresh. Tests use `fake` straight after SetUp(), which needs
        // the service to call this factory while it is being constructed.
        deps.processorFactory = [this] {
            ++made;
            fake = std::make_shared<FakeProcessor>();
            return fake;
        };
        deps.hasResolvableModelsCheck = [this] { return modelsPresent; };
        deps.inferenceCoordinator = &coordinator;
        deps.clock = clock;
        service = std::make_unique<SigLIP2EmbeddingService>(deps);
    }
    void TearDown() override {
        if (fake && fake->held) fake->held->finish(); // a failed test leaves no computation running
        // The order matters: a held run ends only through finish(), so that comes before the
        // draining, and the service is destroyed after it so that late results still find it
        // alive.
        test::drainBackgroundWork();
        service.reset(); // cancels a pending idle unload; let its coroutine finish
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        test::TempRootTest::TearDown();
    }
    // Takes the permit as ordinary, non-priority work. Until the returned object is released,
    // service calls that need the permit have to wait, and a blockingWait on one of them would
    // hang.
    ModelInferenceCoordinator::Permit holdPermit() {
        return blockingWait(coordinator.acquire(ModelInferenceCoordinator::Workload::textEmbedding, false));
    }

    // The service gets the address of this coordinator, so it has to stay declared before
    // `service`, which is then destroyed first.
    ModelInferenceCoordinator coordinator;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<FakeProcessor> fake;
    // The check reads this afresh on each call, so a test can make the models vanish and come back
    // between two refreshes.
    bool modelsPresent = true;
    int made = 0;
    std::unique_ptr<SigLIP2EmbeddingService> service;
};

TEST_F(SigLIP2ServiceTest, loadWithBothResidentDoesNotWaitForThePermit) {
    // The flags change without the service knowing, so syncResidency() must bring its state into
    // line before loadModels() can tell that nothing is left to load.
    fake->image = fake->text = true;
    service->syncResidency();
    auto held = holdPermit();
    blockingWait(service->loadModels(false)); // would hang if it waited
    EXPECT_EQ(fake->imageLoads, 0);
}

TEST_F(SigLIP2ServiceTest, releaseWhileLoadWaitsForThePermitCancelsTheLoad) {
    int notifications = 0;
    QObject context;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("siglip2ModelsDidUnload"), nullptr, &context, [&](const auto&...) { ++notifications; });
    auto held = holdPermit();
    // Both calls start at once and run up to their wait for the permit, so the load is already
    // queued when the release arrives.
    auto load = service->loadModels(false);
    auto release = service->releaseAllModels(QStringLiteral("test"));
    held.release(); // the release (priority line) goes first, then the load sees the new generation
    blockingWait(std::move(release));
    EXPECT_THROW(blockingWait(std::move(load)), CancellationError);
    EXPECT_EQ(fake->imageLoads, 0);
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    // Lets a queued notification arrive first, so that a count of zero means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 0); // nothing was resident
}

TEST_F(SigLIP2ServiceTest, releaseWhileLoadRunsLeavesNothingLoaded) {
    // With the gate shut the load stops inside the processor, past the permit, so the release
    // meets work that is running rather than queued.
    fake->gate = std::make_shared<test::TestGate>();
    auto load = service->loadModels(false);
    EXPECT_EQ(fake->imageLoads, 1); // admitted and running
    auto release = service->releaseAllModels(QStringLiteral("test"));
    fake->gate->open();
    // The fake knows nothing of the cancellation: once the gate opens it sets its image flag as
    // usual. The service must still report the load as cancelled, and the release must clear the
    // flag again.
    EXPECT_THROW(blockingWait(std::move(load)), CancellationError);
    blockingWait(std::move(release));
    EXPECT_FALSE(fake->image);
    EXPECT_FALSE(fake->text);
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
}

TEST_F(SigLIP2ServiceTest, imageEncoderIsReleasedAfter600IdleSeconds) {
    EXPECT_EQ(blockingWait(service->embedImage(QImage(4, 4, QImage::Format_RGB888), false)).size(), 3u);
    EXPECT_EQ(service->residencyState().residency, Residency::imageResident);
    EXPECT_TRUE(service->residencyState().idleUnloadPending);

    // Counted from the first image work, the unload is due at 600 s. The tile work at 599 s moves
    // that to 1199 s, so at 1198 s the encoder is still there, and the last single second reaches
    // the limit.
    clock->advance(599s);
    // Gives an unload that fired too early the chance to show before the flag is read.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->image);
    // New image work 599 s in restarts the 600 s period.
    blockingWait(service->embedImageTiles(QImage(4, 4, QImage::Format_RGB888)));
    clock->advance(599s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->image);
    clock->advance(1s);
    // The unload completes asynchronously, so this allows up to 5 s of real time; the virtual
    // clock stands still meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fake->image; }, 5000));
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
}

TEST_F(SigLIP2ServiceTest, textWorkNeitherArmsNorCancelsTheIdleUnload) {
    blockingWait(service->embedText(QStringLiteral("query")));
    EXPECT_EQ(service->residencyState().residency, Residency::textResident);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
    // Twice the idle period of the image encoder, so an unload armed by the text work would have
    // come due by now.
    clock->advance(1200s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->text);
}

TEST_F(SigLIP2ServiceTest, missingModelsFailAtOnceAndComeBack) {
    modelsPresent = false;
    EXPECT_FALSE(service->refreshAvailability());
    // Repeating a failed refresh must change nothing: the models stay unavailable and no processor
    // is made.
    EXPECT_FALSE(service->refreshAvailability());
    ASSERT_TRUE(service->residencyState().availability.unavailable);
    EXPECT_EQ(service->residencyState().availability.error->description(),
              QStringLiteral("SigLIP 2 model not found: SigLIP2ImageEncoder/SigLIP2TextEncoder/Tokenizer"));
    auto held = holdPermit();
    try {
        blockingWait(service->embedText(QStringLiteral("x"))); // no wait for the held permit
        ADD_FAILURE();
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.kind(), SigLIP2Error::Kind::modelNotFound);
    }
    // Here the missing models come back as false, where embedText throws. The permit is still
    // held, so this call must not wait for it either.
    EXPECT_FALSE(blockingWait(service->ensureImageEncoderLoaded(false)));
    held.release();

    modelsPresent = true;
    EXPECT_TRUE(service->refreshAvailability());
    // SetUp() accounts for the first processor and the successful refresh for the second; the two
    // failed refreshes made none.
    EXPECT_EQ(made, 2); // a new processor
    EXPECT_FALSE(service->residencyState().availability.unavailable);
    EXPECT_TRUE(blockingWait(service->ensureImageEncoderLoaded(true)));
}

TEST_F(SigLIP2ServiceTest, processorErrorsKeepTheirCase) {
    fake->loadError = SigLIP2Error::tokenizerNotAvailable();
    try {
        blockingWait(service->loadTextEncoder(true));
        ADD_FAILURE();
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.kind(), SigLIP2Error::Kind::tokenizerNotAvailable);
    }
    EXPECT_TRUE(service->residencyState().availability.unavailable);

    EXPECT_TRUE(service->refreshAvailability()); // a fresh processor
    // `fake` is now the new processor, whose loadError is empty, so the error has to be set after
    // the refresh.
    fake->loadError = SigLIP2Error::invalidOutput();
    EXPECT_FALSE(blockingWait(service->ensureImageEncoderLoaded(false))); // transient: logged, not unavailable
}

TEST_F(SigLIP2ServiceTest, realEncodersThroughInstalledPackages) {
    // The path matters: resolveArtifacts() below is given just the root and has to find the folder
    // from there.
    const QString folder = path(QStringLiteral("Models/SigLIP2"));
    QDir().mkpath(folder + QStringLiteral("/Tokenizer"));
    inference::writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), inference::SigLIP2VisionShape::tiny(), 1);
    inference::writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), inference::SigLIP2TextShape::tiny(), 2);
    ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2ImageEncoder.package"),
                                                    path(QStringLiteral("v.gguf"))));
    EXPECT_FALSE(SigLIP2ModelSource::artifactsIn(folder).has_value()); // text encoder and tokenizer missing
    ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2TextEncoder.package"),
                                                    path(QStringLiteral("t.gguf"))));
    inference::SentencePieceBpeTokenizer::write((folder + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                inference::tinySentencePieceVocabulary());
    const auto artifacts = SigLIP2ModelSource::resolveArtifacts(root(), std::nullopt);
    ASSERT_TRUE(artifacts.has_value());

    SigLIP2EmbeddingService::Dependencies deps;
    // The paths are copied into the factory, so it does not depend on the local `artifacts`.
    deps.processorFactory = [a = *artifacts] {
        SigLIP2EmbeddingProcessor::Configuration config;
        config.imageModelURL = a.imageEncoderURL;
        config.textModelURL = a.textEncoderURL;
        config.siglipTokenizerDirectoryURL = a.tokenizerDirectoryURL;
        config.threads = 2;
        return std::make_shared<SigLIP2EmbeddingProcessor>(config);
    };
    deps.hasResolvableModelsCheck = [] { return true; };
    deps.inferenceCoordinator = &coordinator;
    deps.clock = clock;
    // Shares the fixture's coordinator and clock with the unused service. Being a local, it is
    // destroyed before either of them.
    SigLIP2EmbeddingService real(deps);
    blockingWait(real.loadModels(false));
    EXPECT_EQ(real.residencyState().residency, Residency::textAndImageResident);
    const auto tiles = blockingWait(real.embedImageTiles(QImage(96, 32, QImage::Format_RGB888), {}));
    EXPECT_EQ(tiles.size(), 3u);
    EXPECT_EQ(blockingWait(real.embedText(QStringLiteral("the cat"))).size(), 32u);
    // The image work armed an idle unload, which the release cancels. The event rounds at the end
    // let its coroutine finish while `real` still exists.
    blockingWait(real.releaseAllModels(QStringLiteral("test")));
    EXPECT_EQ(real.residencyState().residency, Residency::unloaded);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A search's text query asked while batch image work holds the permit goes first: the batch gives
// way mid-computation, and runs again after the query, ending with its own result.
TEST_F(SigLIP2ServiceTest, aQueryGoesAheadOfBatchImageWorkWhichThenRunsAgain) {
    // `batch` starts the work that will be interrupted, and `result` is what it must still deliver
    // after its second run.
    struct Case {
        const char* name;
        std::function<QCoro::Task<std::vector<float>>(SigLIP2EmbeddingService&)> batch;
        std::vector<float> result;
    };
    const Case cases[] = {
        {"tile vectors",
         [](SigLIP2EmbeddingService& s) -> QCoro::Task<std::vector<float>> {
             // The lambda captures nothing, so its coroutine does not depend on the lambda object
             // after a suspension, and the service it refers to belongs to the fixture. Taking the
             // vector out of the single tile gives both cases the same result type.
             auto tiling = s.embedImageTiles(QImage(4, 4, QImage::Format_RGB888));
             const TileVectors tiles = co_await std::move(tiling);
             co_return tiles.at(0).second;
         },
         {1.0f}},
        {"one image vector",
         [](SigLIP2EmbeddingService& s) { return s.embedImage(QImage(4, 4, QImage::Format_RGB888), false); },
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the work starts, because compute() looks at `held` when it is called. Each
        // case needs a new object, since finish() cannot be undone.
        const auto held = fake->held = std::make_shared<HeldComputation>();
        const auto batch = settle(c.batch(*service));
        // The batch must be computing, and so hold the permit, before the query is made; otherwise
        // the query would simply be first and nothing would be interrupted.
        ASSERT_TRUE(test::waitUntil([&] { return held->running(); }));

        // The query queues as priority work, the batch's next check answers true, and run 0 throws
        // InferenceInterrupted. That frees the permit for the query while finish() has not been
        // called yet.
        const auto query = settle(service->embedText(QStringLiteral("a cat")));
        ASSERT_TRUE(test::waitUntil([&] { return query->done(); })) << "the query waited for the batch to end";
        ASSERT_FALSE(query->error);
        EXPECT_EQ(*query->value, (std::vector<float>{4, 5}));
        EXPECT_FALSE(batch->done()) << "an interrupted batch ends only by running again";

        // Waits for the second record before finish(), so that run 1 is seen under way. With just
        // run 0 recorded as interrupted, running() is false.
        ASSERT_TRUE(test::waitUntil([&] { return held->runs().size() == 2 && held->running(); }));
        held->finish();
        ASSERT_TRUE(test::waitUntil([&] { return batch->done(); }));
        ASSERT_FALSE(batch->error);
        EXPECT_EQ(*batch->value, c.result);
        const auto runs = held->runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].demand, CpuBudget::Demand::batch);
        EXPECT_TRUE(runs[0].interrupted);
        EXPECT_FALSE(runs[1].interrupted);
        EXPECT_TRUE(runs[1].finished);
        // One free permit at the end shows that the interrupted run, the query and the second run
        // have all given theirs back.
        EXPECT_EQ(coordinator.semaphore().count(), 1);
    }
}

// A query cancelled while it waits behind batch work ends at once, even while the batch cannot give
// way; the batch is not interrupted for the query that is gone and ends with its own result.
TEST_F(SigLIP2ServiceTest, aCancelledQueryLeavesAtOnceAndTheBatchRunsOn) {
    const auto held = fake->held = std::make_shared<HeldComputation>();
    const auto batch = settle(service->embedImageTiles(QImage(4, 4, QImage::Format_RGB888)));
    ASSERT_TRUE(test::waitUntil([&] { return held->running(); }));
    // A paused computation does not ask its check, so the batch keeps the permit and the query has
    // to stay in the queue.
    held->pause();

    CancellationSource source;
    const auto query = settle(service->embedText(QStringLiteral("a cat"), source.token()));
    // settle() has already run the query up to its wait, so the waiter is counted without
    // processing events.
    EXPECT_EQ(coordinator.semaphore().priorityWaiterCount(), 1u);
    source.cancel();
    // The batch still holds the permit, so the query can end here only by leaving the queue.
    ASSERT_TRUE(test::waitUntil([&] { return query->done(); }));
    ASSERT_TRUE(query->error);
    EXPECT_THROW(std::rethrow_exception(query->error), CancellationError);
    EXPECT_FALSE(batch->done());
    EXPECT_TRUE(held->running());
    EXPECT_FALSE(coordinator.priorityWaiting()) << "the cancelled query would still interrupt the batch";

    const int checksBefore = held->runs().at(0).checks;
    held->resume();
    // Waits for two more checks, say from 7 to 9, which shows that the batch asked again after the
    // pause and was told to go on. An interruption ends the wait as well, so the test then fails
    // on the next check instead of running into the timeout.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto run = held->runs().at(0);
        return run.interrupted || run.checks > checksBefore + 1;
    }));
    EXPECT_FALSE(held->runs().at(0).interrupted);
    held->finish();
    ASSERT_TRUE(test::waitUntil([&] { return batch->done(); }));
    ASSERT_FALSE(batch->error);
    EXPECT_EQ(*batch->value, (TileVectors{{QStringLiteral("t0"), {1.0f}}}));
    EXPECT_EQ(held->runs().size(), 1u);
    // The permit is free, the priority queue is empty and no workload is recorded, so neither the
    // batch nor the cancelled query has left anything behind in the coordinator.
    EXPECT_EQ(coordinator.semaphore().count(), 1);
    EXPECT_EQ(coordinator.semaphore().priorityWaiterCount(), 0u);
    EXPECT_EQ(coordinator.activeWorkload(), std::nullopt);
}

// Priority image work gets no check to give way by: another priority acquire that comes to wait gets
// the permit only once the image work has ended.
TEST_F(SigLIP2ServiceTest, priorityImageWorkIsNeverInterrupted) {
    const auto held = fake->held = std::make_shared<HeldComputation>();
    const auto image = settle(service->embedImage(QImage(4, 4, QImage::Format_RGB888), true));
    ASSERT_TRUE(test::waitUntil([&] { return held->running(); }));
    // Asks the coordinator directly instead of calling embedText(), so the permit stays in the
    // test's hands and can be examined at the end.
    const auto waiting = settle(coordinator.acquire(ModelInferenceCoordinator::Workload::textEmbedding, true));
    EXPECT_TRUE(coordinator.priorityWaiting());
    const auto run = held->runs().at(0);
    // Records whether the computation was given a check at all. Without one, run() has no way to
    // stop before finish(), even though priority work is waiting.
    EXPECT_FALSE(run.interruptible);
    EXPECT_EQ(run.demand, CpuBudget::Demand::interactive);

    held->finish();
    ASSERT_TRUE(test::waitUntil([&] { return waiting->done(); }));
    // Tested without a further wait, because a wait would hide the wrong order: the image task has
    // to be done already when the waiter has its permit.
    ASSERT_TRUE(image->done()) << "the waiter got the permit before the image work ended";
    ASSERT_FALSE(image->error);
    EXPECT_EQ(*image->value, (std::vector<float>{1, 2, 3}));
    ASSERT_EQ(held->runs().size(), 1u);
    EXPECT_TRUE(held->runs()[0].finished);
    ASSERT_FALSE(waiting->error);
    // The permit sits inside the shared Settled object, so it has not been given back when this is
    // checked.
    EXPECT_TRUE(waiting->value->isHeld());
}

} // namespace
