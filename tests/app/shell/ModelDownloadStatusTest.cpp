/*
 * Checks how the state of a model readiness service becomes what the status menu shows, and which
 * notifications a load leaves behind. The parameterised half feeds hand-made ReadinessState values
 * to ModelDownloadView::of() and compares the result, with no service or event loop. The other
 * half runs a real service from ModelReadinessRig, with a ModelDownloadStatus following it. There
 * a test places the model files, calls make(), then follow(), and uses the text model's gate to
 * hold a load halfway. View refreshes are queued, so tests wait for a condition or process events
 * before they look.
 */
#include "app/shell/ModelReadinessRig.h"

#include "app/desktop/NotificationService.h"
#include "app/shell/ModelDownloadStatus.h"
#include "core/TaskHandle.h"
#include "models/ModelSetupFailures.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedNotificationServer.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace glimmerdeck::app {
namespace {

using models::ModelReadinessService;
using models::ModelState;
using models::Readiness;
using models::ReadinessState;
using test::waitUntil;

const QString kText = ModelReadinessService::textModelID;
const QString kSigLIP = ModelReadinessService::siglip2ModelID;
const QString kVisual = ModelReadinessService::visualModelID;

// ---- The view of each readiness ----

struct ViewCase {
    // Doubles as the test's name suffix, so it must be unique in the suite and hold only
    // characters that GoogleTest accepts in a name.
    const char* name;
    ReadinessState state;
    ModelDownloadView view;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

// Sets the aggregate directly instead of working it out from the models. The text model gets the
// same number, so loadingAt(0.42) has an aggregate of 0.42 although the other two models stand at
// 0. The expected percentages therefore follow state.progress, not an average.
ReadinessState loadingAt(double progress) {
    ReadinessState state;
    state.loadingActive = true;
    state.progress = progress;
    state.models = {{kText, ModelState::loading(progress, Readiness::pending)},
                    {kSigLIP, ModelState::loading(0, Readiness::pending)},
                    {kVisual, ModelState::idle(0)}};
    return state;
}

// A state in which no load is marked active. A missing error and an empty one are different
// inputs: with either, the view is expected to fall back on the failures of the single models.
ReadinessState settled(QMap<QString, ModelState> models, std::optional<QString> error = std::nullopt) {
    ReadinessState state;
    state.models = std::move(models);
    state.loadingError = std::move(error);
    return state;
}

// Readiness of the whole is set by hand here, since nothing in a plain ReadinessState derives it
// from the models. With it set, the expected view is empty even when `loading` is true.
ReadinessState allReady(bool loading) {
    ReadinessState state = settled({{kText, ModelState::ready(1)}, {kSigLIP, ModelState::ready(1)}, {kVisual, ModelState::ready(1)}});
    state.all = Readiness::ready;
    state.loadingActive = loading;
    state.progress = 1;
    return state;
}

ModelDownloadView makeView(std::optional<QString> progress, std::optional<QString> failure, std::optional<QString> entry) {
    ModelDownloadView view;
    view.progress = std::move(progress);
    view.failure = std::move(failure);
    view.downloadEntry = std::move(entry);
    // Derived, not passed in, so every expected view built here demands that a download can be
    // stopped exactly while its progress is shown.
    view.stoppable = view.progress.has_value();
    return view;
}
ModelDownloadView progressView(const char16_t* text) { return makeView(QString::fromUtf16(text), std::nullopt, std::nullopt); }
ModelDownloadView retryView(const QString& failure) { return makeView(std::nullopt, failure, ModelDownloadView::retryLabel); }

const ModelDownloadView downloadView = makeView(std::nullopt, std::nullopt, ModelDownloadView::downloadLabel);

class ModelDownloadViewCases : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ModelDownloadViewCases, ShowsWhatTheReadinessSays) {
    const ViewCase& c = GetParam();
    const ModelDownloadView view = ModelDownloadView::of(c.state);
    EXPECT_EQ(view.progress, c.view.progress);
    EXPECT_EQ(view.failure, c.view.failure);
    EXPECT_EQ(view.downloadEntry, c.view.downloadEntry);
    EXPECT_EQ(view.stoppable, c.view.stoppable);
    // The tooltip repeats the progress line if there is one, otherwise the failure, and is absent
    // when the view has neither, as in the plain download and ready cases.
    EXPECT_EQ(view.tooltip(), c.view.progress ? c.view.progress : c.view.failure);
}

const QString siglipFailure = QStringLiteral("SigLIP 2 could not be downloaded");
const QString visualFailure = QStringLiteral("files missing");

// The percent is rounded down, but not by bare truncation: 0.29 * 100 is 28.999999999999996 as a
// double and must still show 29, while 0.2999 must not reach 30. NaN shows as 0. For failures, a
// non-empty service error is shown as it is, otherwise one line for each failed model. Those lines
// follow the catalogue, because the models sit in a QMap, which sorts by key and forgets the order
// written here.
INSTANTIATE_TEST_SUITE_P(
    ModelDownloadView, ModelDownloadViewCases,
    ::testing::Values(
        ViewCase{"NothingLoadedYet", settled({{kText, ModelState::idle(0)}, {kSigLIP, ModelState::idle(0)}}), downloadView},
        ViewCase{"NoModelEntries", ReadinessState{}, downloadView},
        ViewCase{"LoadingAtTheStart", loadingAt(0), progressView(u"Downloading models… 0 %")},
        ViewCase{"LoadingRoundsDown", loadingAt(0.4299), progressView(u"Downloading models… 42 %")},
        ViewCase{"LoadingOnAWholePercent", loadingAt(0.42), progressView(u"Downloading models… 42 %")},
        ViewCase{"LoadingOnAPercentStoredJustBelow", loadingAt(0.29), progressView(u"Downloading models… 29 %")},
        ViewCase{"LoadingJustBelowTheNextPercent", loadingAt(0.2999), progressView(u"Downloading models… 29 %")},
        ViewCase{"LoadingAlmostDone", loadingAt(0.999), progressView(u"Downloading models… 99 %")},
        ViewCase{"LoadingWhileEveryShareIsIn", loadingAt(1), progressView(u"Downloading models… 100 %")},
        ViewCase{"LoadingWithoutANumber", loadingAt(std::numeric_limits<double>::quiet_NaN()),
                 progressView(u"Downloading models… 0 %")},
        ViewCase{"LoadingWhileAnotherModelFailed",
                 [] {
                     ReadinessState state = loadingAt(0.5);
                     // Only this entry changes; the load stays active at 0.5. The expected view
                     // has progress and no failure, so a running load hides the failure of one
                     // model until it ends.
                     state.models[kSigLIP] = ModelState::failed(siglipFailure, 0, Readiness::pending);
                     return state;
                 }(),
                 progressView(u"Downloading models… 50 %")},
        ViewCase{"Ready", allReady(false), {}},
        ViewCase{"ReadyWhileAReloadRuns", allReady(true), {}},
        ViewCase{"ReadyDespiteAReloadThatFailed",
                 [] {
                     ReadinessState state = allReady(false);
                     // The failed reload leaves this model's readiness at ready and `all`
                     // untouched, so nothing is shown. Compare FailedButStillUsable below, where
                     // `all` is not set and the same kind of failure does offer the retry.
                     state.models[kVisual] = ModelState::failed(visualFailure, 1, Readiness::ready);
                     return state;
                 }(),
                 {}},
        ViewCase{"FailedWithTheServiceError",
                 settled({{kText, ModelState::ready(1)}, {kSigLIP, ModelState::failed(siglipFailure, 0, Readiness::pending)}},
                         QStringLiteral("Model loading errors: SigLIP 2 Visual Embeddings: ") + siglipFailure),
                 retryView(QStringLiteral("Model loading errors: SigLIP 2 Visual Embeddings: ") + siglipFailure)},
        ViewCase{"FailedWithTheServiceErrorOnly", settled({{kText, ModelState::idle(0)}}, QStringLiteral("Search model loading failed.")),
                 retryView(QStringLiteral("Search model loading failed."))},
        ViewCase{"FailedWithAnEmptyServiceError",
                 settled({{kSigLIP, ModelState::failed(siglipFailure, 0, Readiness::pending)}}, QString()),
                 retryView(QStringLiteral("SigLIP 2 Visual Embeddings: ") + siglipFailure)},
        ViewCase{"FailedModelsInCatalogueOrder",
                 settled({{kVisual, ModelState::failed(visualFailure, 0, Readiness::pending)},
                          {kText, ModelState::ready(1)},
                          {kSigLIP, ModelState::failed(siglipFailure, 0, Readiness::pending)}}),
                 retryView(QStringLiteral("SigLIP 2 Visual Embeddings: ") + siglipFailure +
                       QStringLiteral("\nLiquid LFM2.5-VL-450M Screen Understanding: ") + visualFailure)},
        ViewCase{"FailedButStillUsable",
                 settled({{kText, ModelState::failed(QStringLiteral("reload failed"), 1, Readiness::ready)},
                          {kVisual, ModelState::idle(0)}}),
                 retryView(QStringLiteral("Qwen3 0.6B Text Embeddings: reload failed"))}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Following a real readiness service ----

class ModelDownloadStatusTest : public test::LoggedTempRootTest {
protected:
    // Creates only the rig, not the service. Each test first installs the files and flags it needs
    // and then calls make(), so that the service starts over them.
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        readiness = std::make_unique<rigs::ModelReadinessRig>(paths(), std::make_shared<Settings>(path(QStringLiteral("defaults.ini"))));
    }
    // The order matters. The status goes first, as it follows the service and posts through
    // `notifications`. The rig's destructor then opens the gate and cancels model work, so that a
    // held preload can end while the background work is drained. The notification objects go after
    // that, the server before its bus, and the base fixture last.
    void TearDown() override {
        status.reset();
        readiness.reset();
        test::drainBackgroundWork();
        notifications.reset();
        server.reset();
        bus.reset();
        LoggedTempRootTest::TearDown();
    }

    // Notifications go to a scripted server on a private bus; false when there is no bus here.
    bool startNotificationServer() {
        // Call this before follow(). Otherwise follow() makes a service without a bus, and the
        // status keeps posting to that one. The server and the poster each get their own
        // connection to the private bus.
        bus = test::PrivateDBusDaemon::start();
        if (!bus) return false;
        server = std::make_unique<test::ScriptedNotificationServer>(bus->connect());
        EXPECT_TRUE(server->isRegistered());
        notifications = std::make_shared<NotificationService>(std::make_shared<platform::LiveNotificationPoster>(bus->connect()),
                                                              readiness->clock, [] { return false; });
        return true;
    }

    // Needs readiness->make() first, because the service pointer passed on here is filled there.
    // Tests that don't look at notifications get a poster on a connection name under which nothing
    // was opened.
    ModelDownloadStatus& follow() {
        if (!notifications)
            notifications = std::make_shared<NotificationService>(
                std::make_shared<platform::LiveNotificationPoster>(QDBusConnection(QStringLiteral("no-bus"))),
                readiness->clock, [] { return false; });
        status = std::make_unique<ModelDownloadStatus>(readiness->service, notifications);
        return *status;
    }

    // The load ignores the cancellation token and the handle is not kept, so a test learns of the
    // end only by watching the service. What `load` captures by reference must live until then.
    static void run(std::function<QCoro::Task<>()> load) {
        TaskHandle::start([load = std::move(load)](CancellationToken) { return load(); });
    }

    // The summaries that reached the server, after one more notification has: the server saw
    // everything posted before it.
    QStringList postedSummaries() {
        // This marker makes an empty result meaningful. With one earlier post the server holds
        // "Semantic search is ready" and then "Screenshots Processed", and the marker is cut off
        // below. Call it once per test: a second call would find the first marker still last and
        // return without waiting for its own.
        notifications->postProcessingFinished(std::nullopt);
        EXPECT_TRUE(waitUntil([&] {
            const auto posted = server->notifications();
            return !posted.empty() && posted.back().summary == QStringLiteral("Screenshots Processed");
        }));
        QStringList summaries;
        for (const auto& posted : server->notifications()) summaries.append(posted.summary);
        summaries.removeLast();
        return summaries;
    }

    // Tells only that nothing is loading now. That also holds before a load begins or after one
    // fails, so callers pair it with isSearchReady(), isReady() or the preload count.
    bool loadEnded(ModelReadinessService& service) {
        return !service.isLoading() && service.models().value(kText).kind() != ModelState::Kind::loading;
    }

    std::unique_ptr<rigs::ModelReadinessRig> readiness;
    std::unique_ptr<test::PrivateDBusDaemon> bus;
    std::unique_ptr<test::ScriptedNotificationServer> server;
    // Empty until startNotificationServer() or follow() fills it; the status shares it.
    std::shared_ptr<NotificationService> notifications;
    std::unique_ptr<ModelDownloadStatus> status;
};

TEST_F(ModelDownloadStatusTest, TheViewChangesOnlyWithTheWholePercent) {
    ModelReadinessService& service = readiness->make();
    ModelDownloadStatus& downloads = follow();
    EXPECT_EQ(downloads.view().downloadEntry, ModelDownloadView::downloadLabel);

    QSignalSpy changes(&downloads, &ModelDownloadStatus::viewChanged);
    QStringList shown;
    // Reads the view at the moment of the signal. A change to a view without progress would add an
    // empty string and fail the comparison below.
    QObject::connect(&downloads, &ModelDownloadStatus::viewChanged, [&] { shown.append(downloads.view().progress.value_or(QString())); });
    // Progress as a download reports it: the text model's share moves, the aggregate over the three
    // models follows a third as fast.
    service.resetModelStates({kText, kSigLIP});
    service.refreshAggregate();
    // Divided by three, these give about 0.33, 0.67, 0.97, 1, 1.03, 1.97, 2 and 10 percent. Eight
    // updates therefore cross only four whole percents.
    for (const double text : {0.01, 0.02, 0.029, 0.03, 0.031, 0.059, 0.06, 0.3}) {
        service.updateLoadProgress(kText, std::nullopt, text);
        QCoreApplication::processEvents(); // the refresh is queued behind the change
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral(u"Downloading models… 0 %"), QStringLiteral(u"Downloading models… 1 %"),
                                  QStringLiteral(u"Downloading models… 2 %"), QStringLiteral(u"Downloading models… 10 %")}));

    // Changes within one turn reach the tray as one.
    const qsizetype before = changes.size();
    // No events are processed between these updates, so the queued refresh cannot run until the
    // wait below. It then sees only the last value: 0.6 / 3 is 20 %, and 13 % and 16 % never show.
    for (const double text : {0.4, 0.5, 0.6}) service.updateLoadProgress(kText, std::nullopt, text);
    EXPECT_EQ(changes.size(), before);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == before + 1; }));
    // Gives a surplus second refresh the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.size(), before + 1);
    EXPECT_EQ(downloads.view().progress, QStringLiteral(u"Downloading models… 20 %"));
}

TEST_F(ModelDownloadStatusTest, AFirstStartPostsReadyOnceWhenTheTextModelHasLoaded) {
    if (!startNotificationServer()) GTEST_SKIP() << test::PrivateDBusDaemon::skipReason().toStdString();
    readiness->installModels(false); // in place, never loaded: the launch waits for the models
    ModelReadinessService& service = readiness->make();
    ASSERT_FALSE(service.isLaunchUISkipped());
    ModelDownloadStatus& downloads = follow();

    // The gate must be closed before the load starts, as a preload looks for it only once, on
    // entry.
    readiness->text.close();
    run([&service] { return service.loadSearchModels(false); });
    // Two separate conditions: the preload has reached the gate, and the queued refresh has
    // brought the view up to date.
    ASSERT_TRUE(waitUntil([&] { return readiness->text.isHeld() && downloads.view().progress.has_value(); }));
    EXPECT_EQ(downloads.view().progress, QStringLiteral(u"Downloading models… 0 %"));
    readiness->text.open();
    ASSERT_TRUE(waitUntil([&] { return service.isSearchReady() && loadEnded(service); }));
    ASSERT_TRUE(waitUntil([&] { return server->notifications().size() == 1; }));
    const auto posted = server->notifications().front();
    EXPECT_EQ(posted.summary, QStringLiteral("Semantic search is ready"));
    EXPECT_EQ(posted.body, QStringLiteral("Glimmerdeck can now find screenshots by meaning."));

    // A later load of a model that was ready before says nothing again.
    run([&service] { return service.retryModelLoading(true); });
    // The count of 2 proves that the second load really ran. Without it, the state left by the
    // first load would satisfy the wait at once.
    ASSERT_TRUE(waitUntil([&] { return readiness->text.preloads == 2 && service.isReady() && loadEnded(service); }));
    EXPECT_EQ(postedSummaries(), QStringList{QStringLiteral("Semantic search is ready")});
}

TEST_F(ModelDownloadStatusTest, AStartOverInstalledModelsPostsNothing) {
    if (!startNotificationServer()) GTEST_SKIP() << test::PrivateDBusDaemon::skipReason().toStdString();
    readiness->installModels(true);
    ModelReadinessService& service = readiness->make();
    ASSERT_TRUE(service.isLaunchUISkipped());
    follow();

    // The launch over models set up before warms them up in the background.
    readiness->text.close();
    service.startBackgroundWarmUp();
    ASSERT_TRUE(waitUntil([&] { return readiness->text.isHeld(); }));
    // Confirms that the text model does pass through loading, so the silence checked at the end is
    // not due to a missing transition.
    EXPECT_EQ(service.models().value(kText).kind(), ModelState::Kind::loading);
    readiness->text.open();
    ASSERT_TRUE(waitUntil([&] { return service.isSearchReady() && loadEnded(service); }));
    EXPECT_EQ(service.models().value(kText).kind(), ModelState::Kind::ready);
    EXPECT_EQ(postedSummaries(), QStringList{});
}

TEST_F(ModelDownloadStatusTest, ADownloadAskedForAfterAFailurePostsOnceTheTextModelLoads) {
    if (!startNotificationServer()) GTEST_SKIP() << test::PrivateDBusDaemon::skipReason().toStdString();
    readiness->installModels(true);
    ModelReadinessService& service = readiness->make();
    ModelDownloadStatus& downloads = follow();
    // The text model's file went after the launch decision: there is no download for it here.
    const QString textFile = readiness->sources->textEmbeddingInstallFolder() + QStringLiteral("/model.gguf");
    // Must come after make(), which has already decided on the launch with the file in place. If
    // the file stayed, the load would succeed and there would be no failure to retry.
    ASSERT_TRUE(QFile::remove(textFile));
    run([&service] { return service.loadSearchModels(false); });
    ASSERT_TRUE(waitUntil([&] { return downloads.view().failure.has_value(); }));
    EXPECT_EQ(downloads.view().downloadEntry, ModelDownloadView::retryLabel);
    // The load fails on the missing file before it asks the owner to preload.
    EXPECT_EQ(readiness->text.preloads, 0);
    EXPECT_EQ(downloads.view().failure, service.errorMessage());
    EXPECT_TRUE(downloads.view().failure->contains(ModelReadinessService::displayName(kText) + QStringLiteral(": ")))
        << downloads.view().failure->toStdString();

    // Puts the file back, so that the retry finds it and gets as far as the gate.
    rigs::ModelReadinessRig::writeTinyGguf(textFile);
    readiness->text.close();
    downloads.startDownload();
    ASSERT_TRUE(waitUntil([&] { return readiness->text.isHeld(); }));
    ASSERT_TRUE(waitUntil([&] { return downloads.view().progress.has_value(); }));
    EXPECT_EQ(downloads.view().downloadEntry, std::nullopt);
    downloads.startDownload(); // the entry is gone while loading: nothing happens
    readiness->text.open();
    ASSERT_TRUE(waitUntil([&] { return service.isReady() && loadEnded(service); }));
    // Still one preload, which shows that the second startDownload() started no load of its own.
    EXPECT_EQ(readiness->text.preloads, 1);
    ASSERT_TRUE(waitUntil([&] { return downloads.view() == ModelDownloadView{}; }));
    // The flags of an earlier run are set here too, as in the silent warm-up test. The difference
    // is that this load was asked for through startDownload(), so it does post.
    EXPECT_EQ(postedSummaries(), QStringList{QStringLiteral("Semantic search is ready")});
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Model download retried from the status menu")));
}

// Stopping a download ends the load with every unfinished model marked stopped, and the retry offers
// itself.
TEST_F(ModelDownloadStatusTest, AStoppedDownloadOffersTheRetry) {
    readiness->installModels(false);
    ModelReadinessService& service = readiness->make();
    ModelDownloadStatus& downloads = follow();
    readiness->text.close();
    run([&service] { return service.loadSearchModels(false); });
    // Waits for `stoppable` as well as the gate, since the view may lag behind the load that is
    // already held.
    ASSERT_TRUE(waitUntil([&] { return readiness->text.isHeld() && downloads.view().stoppable; }));
    downloads.stopDownload();
    readiness->text.open(); // the held load ends, for a session that is no longer current
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading() && downloads.view().failure.has_value(); }));
    EXPECT_EQ(downloads.view().downloadEntry, ModelDownloadView::retryLabel);
    EXPECT_FALSE(downloads.view().stoppable);
    EXPECT_TRUE(downloads.view().failure->contains(models::ModelSetupFailures::downloadStopped()))
        << downloads.view().failure->toStdString();
    // The scripted owner knows nothing of the stop and still returns true once the gate opens.
    // This checks that such a late success does not make search ready.
    EXPECT_FALSE(service.isSearchReady());
    downloads.stopDownload(); // nothing runs: nothing happens
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Model download stopped from the status menu")));
}

} // namespace
} // namespace glimmerdeck::app
