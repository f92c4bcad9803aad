#include "ReadinessRig.h"

#include "kit/TextEmbeddingProcessor.h"
#include "models/ModelManifest.h"
#include "models/ModelSetupFailures.h"
#include "support/FakeModelHub.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::models;
using namespace glimmerdeck::test::readiness;
using namespace std::chrono_literals;

namespace {

const QString kTextFailed = ModelSetupFailures::textModelFailedToInitialize();

class ModelLoadSessionsTest : public test::ReadinessRig {
protected:
    void SetUp() override {
        ReadinessRig::SetUp();
        installTextModel();
        installSigLIP2();
    }
    ModelState state(const QString& id) const { return service->models().value(id); }
    int lines(const QString& prefix) const { return static_cast<int>(infoLines(prefix).size()); }
};

TEST_F(ModelLoadSessionsTest, concurrentCallersJoinOneBlockingLoad) {
    make();
    text.results = {true};
    visual.results = {true};
    text.gate.close();
    auto first = service->loadSearchModels(false);
    pumpUntil([&] { return text.preloads == 1; });
    auto second = service->loadSearchModels(false);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Awaiting active blocking model load")), 1);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    EXPECT_TRUE(service->isLoading());

    text.gate.open();
    finish(first);
    finish(second);
    EXPECT_EQ(text.preloads, 1);
    EXPECT_EQ(availabilityChecks, 1);
    EXPECT_EQ(state(kText), ModelState::ready(1));
    EXPECT_EQ(state(kSigLIP), ModelState::ready(1));
    EXPECT_TRUE(service->isBlockingReady());
    EXPECT_TRUE(service->isSearchReady());
    EXPECT_TRUE(service->isLaunchUISkipped());
    EXPECT_TRUE(settings->boolValue(Service::siglip2LoadedKey).value_or(false));
    // Without the setup flag the visual-description model is warmed afterwards, in the background.
    pumpUntil([&] { return state(kVisual) == ModelState::ready(1); });
    EXPECT_EQ(visual.resumes, 1);
    EXPECT_TRUE(service->isReady());
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Setup model warm-up completed successfully")), 1);

    // Now resident: a later call starts nothing.
    auto third = service->loadSearchModels(false);
    finish(third);
    EXPECT_EQ(text.preloads, 1);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Blocking search models already resident")), 1);
}

TEST_F(ModelLoadSessionsTest, aCompletionForACancelledSessionChangesNothing) {
    make();
    text.results = {true};
    text.gate.close();
    auto load = service->loadSearchModels(false);
    pumpUntil([&] { return text.preloads == 1; });
    const ModelState before = state(kText);
    EXPECT_EQ(before, ModelState::loading(0, P));
    service->cancelModelWorkTasks();
    text.gate.open();
    finish(load);
    settle();
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Discarding stale model load session")), 1);
    EXPECT_EQ(state(kText), before);
    EXPECT_EQ(availabilityChecks, 0);
    EXPECT_FALSE(service->isBlockingReady());
}

TEST_F(ModelLoadSessionsTest, threeAttemptsWaitExactlyTwoThenFiveSeconds) {
    make();
    text.results = {false, false, false};
    auto load = service->loadSearchModels(false);
    pumpUntil([&] { return clock->sleeperCount() == 1; });
    EXPECT_EQ(text.preloads, 1);
    EXPECT_EQ(text.resets, 1);
    clock->advance(1999ms);
    settle();
    EXPECT_EQ(text.preloads, 1);
    clock->advance(1ms);
    pumpUntil([&] { return clock->sleeperCount() == 1 && text.preloads == 2; });
    EXPECT_EQ(text.resets, 2);
    clock->advance(4999ms);
    settle();
    EXPECT_EQ(text.preloads, 2);
    clock->advance(1ms);
    finish(load);
    EXPECT_EQ(text.preloads, 3);
    EXPECT_EQ(text.resets, 2);

    EXPECT_EQ(state(kText), ModelState::failed(kTextFailed, 0, P));
    EXPECT_EQ(infoLines(QStringLiteral("ModelReadinessService: Qwen3")),
              QStringList({QString::fromUtf8("ModelReadinessService: Qwen3-Embedding-0.6B \xC2\xB7 Glimmerdeck v4 load attempt 2/3 after 2s delay"),
                           QString::fromUtf8("ModelReadinessService: Qwen3-Embedding-0.6B \xC2\xB7 Glimmerdeck v4 load attempt 3/3 after 5s delay")}));
    EXPECT_EQ(problemLines(QStringLiteral("Qwen setup failed at model loading")).size(), 3);
    EXPECT_EQ(reportedGroups(), std::vector<std::optional<SentryIssueGroup>>(3, SentryIssueGroup::modelLoad(SentryModel::qwen)));
    EXPECT_EQ(problemLines(QStringLiteral("ModelReadinessService: SemanticSearchService model")).size(), 1);
    EXPECT_TRUE(service->isTextNetworkRetryArmed());
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Installed network retry observer")), 1);
    EXPECT_EQ(service->errorMessage(), QStringLiteral("Model loading errors: Qwen3 0.6B Text Embeddings: ") + kTextFailed);
    EXPECT_EQ(availabilityChecks, 0);
}

TEST_F(ModelLoadSessionsTest, aSecondAttemptThatSucceeds) {
    make();
    text.results = {false, true};
    auto load = service->loadSearchModels(false);
    pumpUntil([&] { return clock->sleeperCount() == 1; });
    clock->advance(2s);
    finish(load);
    EXPECT_EQ(text.resets, 1);
    EXPECT_EQ(state(kText), ModelState::ready(1));
    EXPECT_FALSE(service->isTextNetworkRetryArmed());
}

TEST_F(ModelLoadSessionsTest, aNewSessionDuringTheDelayEndsTheOldLoop) {
    make();
    text.results = {false, true, true};
    auto load = service->loadSearchModels(false);
    pumpUntil([&] { return clock->sleeperCount() == 1; });
    service->cancelModelWorkTasks(); // the sleeping task is cancelled and its session is stale
    finish(load);
    settle();
    EXPECT_EQ(text.preloads, 1); // the attempt after the wait returned at once
    EXPECT_EQ(state(kText), ModelState::loading(0, P));
}

TEST_F(ModelLoadSessionsTest, retryWhileBlockingIsReadyLoadsEverythingAgain) {
    make();
    text.results = {true, true};
    visual.results = {false, false, false, true};
    auto first = service->loadSearchModels(true);
    passAttemptDelays(first);
    EXPECT_TRUE(service->isBlockingReady());
    EXPECT_FALSE(service->isReady());
    EXPECT_EQ(state(kVisual), ModelState::failed(ModelSetupFailures::visualModelUnavailable(), 0, P));
    EXPECT_EQ(service->errorMessage(),
              QStringLiteral("Model loading errors: Liquid LFM2.5-VL-450M Screen Understanding: ") +
                  ModelSetupFailures::visualModelUnavailable());
    EXPECT_TRUE(service->isVisualNetworkRetryArmed());

    auto retry = service->retryModelLoading(true);
    finish(retry);
    EXPECT_EQ(text.preloads, 2); // a full blocking load, not only the setup model
    EXPECT_EQ(text.resets, 1);
    EXPECT_TRUE(service->isReady());
    EXPECT_EQ(service->errorMessage(), QString());
    EXPECT_FALSE(service->isVisualNetworkRetryArmed());
    for (const auto& id : Service::allModelIdentifiers()) EXPECT_EQ(state(id), ModelState::ready(1)) << id.toStdString();
}

TEST_F(ModelLoadSessionsTest, oneNetworkRetryAtATime) {
    make();
    text.results = {false, false, false};
    auto load = service->loadSearchModels(false);
    passAttemptDelays(load);
    ASSERT_TRUE(service->isTextNetworkRetryArmed());

    for (const QVariantMap& ignored : {QVariantMap{{QStringLiteral("isConnected"), false}}, QVariantMap{},
                                       QVariantMap{{QStringLiteral("isConnected"), QStringLiteral("true")}}})
        postNetworkStatus(ignored);
    settle();
    EXPECT_EQ(text.preloads, 3);

    text.results = {false, true};
    text.gate.close();
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    pumpUntil([&] { return text.preloads == 4; });
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    settle();
    EXPECT_EQ(text.preloads, 4);
    text.gate.open();
    settle();
    EXPECT_EQ(problemLines(QStringLiteral("ModelReadinessService: Qwen3")).size(), 1); // still failed
    EXPECT_EQ(state(kText), ModelState::failed(kTextFailed, 0, P));
    EXPECT_TRUE(service->isTextNetworkRetryArmed());

    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    pumpUntil([&] { return state(kText) == ModelState::ready(1) && state(kSigLIP) == ModelState::ready(1); });
    settle();
    EXPECT_EQ(text.preloads, 5);
    EXPECT_FALSE(service->isTextNetworkRetryArmed());
    EXPECT_TRUE(service->isSearchReady());
    EXPECT_TRUE(service->isBlockingReady());
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Network restored")), 2);
}

TEST_F(ModelLoadSessionsTest, theVisualModelIsRetriedWhenTheNetworkReturns) {
    make();
    text.results = {true};
    visual.results = {false, false, false};
    auto load = service->loadSearchModels(true);
    pumpUntil([&] { return clock->sleeperCount() == 1; });
    EXPECT_TRUE(tracker.downloads().contains(kVisual));
    passAttemptDelays(load);
    EXPECT_TRUE(service->isVisualNetworkRetryArmed());
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Installed network retry observer")), 0); // silently
    EXPECT_EQ(problemLines(QStringLiteral("ModelReadinessService: low-OCR visual model download failed: ")),
              QStringList(3, QStringLiteral("ModelReadinessService: low-OCR visual model download failed: domain=other code=0")));
    EXPECT_EQ(reportedGroups(),
              std::vector<std::optional<SentryIssueGroup>>(3, SentryIssueGroup::modelDownload(SentryModel::describer)));
    EXPECT_TRUE(tracker.downloads().isEmpty());

    visual.results = {true};
    visual.gate.close();
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    EXPECT_EQ(state(kVisual).kind(), ModelState::Kind::loading); // before the task has started
    pumpUntil([&] { return visual.prepares == 4; });
    settle();
    EXPECT_EQ(tracker.downloads().value(kVisual), 0.5); // the preparation's progress report
    EXPECT_EQ(state(kVisual), ModelState::loading(0.5, P, ModelSetupFailures::visualModelUnavailable()));
    visual.gate.open();
    pumpUntil([&] { return service->isReady(); });
    EXPECT_EQ(state(kVisual), ModelState::ready(1));
    EXPECT_FALSE(service->isVisualNetworkRetryArmed());
    EXPECT_EQ(visual.resumes, 1);
    EXPECT_TRUE(tracker.downloads().isEmpty());
}

TEST_F(ModelLoadSessionsTest, cancellingDuringANetworkRetryDisarmsIt) {
    make();
    text.results = {false, false, false, true};
    auto load = service->loadSearchModels(false);
    passAttemptDelays(load);
    text.gate.close();
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    pumpUntil([&] { return text.preloads == 4; });
    const ModelState during = state(kText);
    EXPECT_EQ(during.kind(), ModelState::Kind::loading);

    service->cancelModelWorkTasks();
    EXPECT_FALSE(service->isTextNetworkRetryArmed());
    text.gate.open();
    settle();
    EXPECT_EQ(state(kText), during); // the stale retry wrote nothing
    EXPECT_EQ(availabilityChecks, 0);
    postNetworkStatus({{QStringLiteral("isConnected"), true}});
    settle();
    EXPECT_EQ(text.preloads, 4);
}

TEST_F(ModelLoadSessionsTest, cancelActiveModelWorkReturnsAfterItsTasksEnd) {
    make();
    auto idle = service->cancelActiveModelWork();
    finish(idle);
    EXPECT_EQ(visual.cancels, 1);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Cancelling active model work")), 0);

    text.results = {true};
    text.gate.close();
    auto load = service->loadSearchModels(false);
    pumpUntil([&] { return text.preloads == 1; });
    auto cancel = service->cancelActiveModelWork();
    settle();
    EXPECT_FALSE(cancel.isReady()); // the blocking load is still inside the text model's load
    EXPECT_EQ(visual.cancels, 2);
    text.gate.open();
    finish(cancel);
    finish(load);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Cancelling active model work")), 1);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Active model work cancelled")), 1);
    EXPECT_EQ(availabilityChecks, 0);
}

TEST_F(ModelLoadSessionsTest, backgroundWarmUpAfterASkippedLaunch) {
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    make();
    ASSERT_TRUE(service->canSkipBlockingLoad());
    ASSERT_TRUE(service->needsBackgroundWarmUp());
    text.results = {true, true};
    visual.results = {true};
    text.gate.close();
    service->startBackgroundWarmUp();
    pumpUntil([&] { return text.preloads == 1; });
    service->startBackgroundWarmUp(); // replaces the first
    pumpUntil([&] { return text.preloads == 2; });
    text.gate.open();
    pumpUntil([&] { return service->isReady(); });
    settle();
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Discarding stale warm-up session")), 1);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Background warm-up reached processing readiness: true")), 1);
    // Construction, both warm-ups' text steps (the stale one marks too), search readiness raised by the
    // aggregate, the SigLIP 2 step, and the warm-up's own readiness write.
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::searchReadinessFlag, Phase::qwenPreloadEnd, Phase::qwenPreloadEnd,
                                          Phase::searchReadinessFlag, Phase::siglipPreloadEnd,
                                          Phase::searchReadinessFlag}));
    // The second warm-up's slot was not cleared by the first one's end, and is cleared by its own.
    EXPECT_FALSE(service->needsBackgroundWarmUp());
    auto join = service->loadSearchModels(false);
    finish(join);
    EXPECT_EQ(text.preloads, 2);
}

TEST_F(ModelLoadSessionsTest, callsDuringAWarmUpOrABlockingLoad) {
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    make();
    text.results = {true};
    visual.results = {true};
    visual.gate.close();
    service->startBackgroundWarmUp();
    pumpUntil([&] { return service->isBlockingReady() && visual.prepares == 1; });
    // Processing is ready while the warm-up still prepares the setup model: no waiting for it.
    auto during = service->loadSearchModels(false);
    finish(during);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Processing search models ready during background warm-up")), 1);
    visual.gate.open();
    pumpUntil([&] { return service->isReady(); });

    // A warm-up asked for while a blocking load runs changes nothing.
    text.results = {true};
    text.gate.close();
    auto retry = service->retryModelLoading(false);
    pumpUntil([&] { return text.preloads == 2; });
    const QUuid session = service->activeLoadSessionID();
    service->startBackgroundWarmUp();
    EXPECT_EQ(service->activeLoadSessionID(), session);
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Skipping warm-up because blocking load is active")), 1);
    text.gate.open();
    finish(retry);
    EXPECT_TRUE(service->isBlockingReady());
}

TEST_F(ModelLoadSessionsTest, aWarmUpWhoseTextStepFails) {
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    make();
    text.results = {false};
    service->startBackgroundWarmUp();
    pumpUntil([&] { return state(kText).kind() == ModelState::Kind::idle; });
    settle();
    EXPECT_EQ(text.preloads, 1); // one attempt, no loop
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_TRUE(service->isLaunchUISkipped());
    EXPECT_FALSE(service->isSearchReady());
    // Nothing is left looking busy: the load has ended and a fresh one can be asked for.
    EXPECT_EQ(state(kSigLIP), ModelState::idle(0));
    EXPECT_FALSE(service->isLoading());
    EXPECT_FALSE(service->isBlockingReady());
    EXPECT_EQ(lines(QStringLiteral("ModelReadinessService: Skipping deferred setup model warm-up because semantic")), 1);
    text.results = {true};
    auto again = service->loadSearchModels(false);
    finish(again);
    EXPECT_EQ(text.preloads, 2);
    EXPECT_TRUE(service->isBlockingReady());
}

TEST_F(ModelLoadSessionsTest, noArchiveInThisBuild) {
    QDir(sources->textEmbeddingInstallFolder()).removeRecursively();
    make();
    auto load = service->loadSearchModels(false);
    finish(load);
    EXPECT_EQ(text.preloads, 0);
    EXPECT_EQ(text.resets, 0);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_FALSE(service->isTextNetworkRetryArmed());
    const QString message = ModelSetupFailures::noDownloadInThisBuild(
        TextEmbeddingProcessor::ModelContract::displayName(), QStringLiteral("text-embedding"));
    EXPECT_EQ(state(kText), ModelState::failed(message, 0, P));
    EXPECT_TRUE(service->errorMessage().contains(QStringLiteral("tools/convert-models text-embedding")));
    EXPECT_EQ(problemLines(QStringLiteral("ModelReadinessService: Qwen3")).size(), 1); // the warning, once
}

// A download that keeps failing says why in the model's failure, and the person reads what to do: a
// hub that serves another file than the one this build pins is a failed download to retry, a hub that
// refuses the connection is no network, though the machine counts itself online.
TEST_F(ModelLoadSessionsTest, aFailedDownloadSaysWhyTheTextModelIsNotReady) {
    QDir(sources->textEmbeddingInstallFolder()).removeRecursively();
    test::FakeModelHub hub;
    const QString commit(40, QLatin1Char('a'));
    hub.addFile(QStringLiteral("org/text"), commit, QStringLiteral("text.gguf"), QByteArray(4096, 'x'), true);
    manifest = models::ModelManifest::parse(QStringLiteral(R"({"models": {"text-embedding": {"repository": "org/text",
        "revision": "%1", "files": [{"name": "text.gguf", "size": 4096, "sha256": "%2"}]}}})")
                                                .arg(commit, QString(64, QLatin1Char('b')))
                                                .toUtf8());
    downloaderConfiguration.allowLoopbackHttp = true;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refusing(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const QString downloaded = QStringLiteral("Search by meaning is off until the models are downloaded \u2014 ");
    struct Row {
        const char* name;
        QUrl hub;
        QString why;
        QString sentence;
    };
    const Row rows[] = {
        {"another file", QUrl(hub.baseUrl()), QStringLiteral("not the published one"),
         downloaded + QStringLiteral("the download failed; Retry.")},
        {"refused", refusing, QStringLiteral("could not be reached"), downloaded + QStringLiteral("no network.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hubOrigin = row.hub;
        make();
        auto load = service->loadSearchModels(false);
        passAttemptDelays(load);
        EXPECT_EQ(text.preloads, 0);
        const auto failure = state(kText).text();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->startsWith(kTextFailed + QStringLiteral(": "))) << failure->toStdString();
        EXPECT_TRUE(failure->contains(row.why)) << failure->toStdString();
        EXPECT_FALSE(QFileInfo::exists(sources->textEmbeddingInstallFolder() + QStringLiteral("/model.gguf")));
        const SearchModelReadiness readiness = service->searchModelReadiness();
        EXPECT_EQ(readiness.sentence(true, QStringLiteral("Retry")), row.sentence);
        EXPECT_TRUE(readiness.summary().value_or(QString()).contains(*failure));
        service->cancelModelWorkTasks();
        settle();
    }
}

TEST_F(ModelLoadSessionsTest, siglip2Failures) {
    make();
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const std::vector<Row> rows = {
        {"encoders not resident", [&] { encodersAvailable = false; }, ModelSetupFailures::siglip2LoadFailed()},
        {"availability check throws", [&] { availabilityError = SigLIP2Error::modelNotFound(QStringLiteral("/p")); },
         ModelSetupFailures::siglip2LoadFailedAfterDownload()},
        {"files gone and no archive", [&] { QDir(sources->siglip2InstallFolder()).removeRecursively(); },
         ModelSetupFailures::noDownloadInThisBuild(QStringLiteral("SigLIP 2"), QStringLiteral("siglip2"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        encodersAvailable = true;
        availabilityError.reset();
        row.arrange();
        text.results = {true};
        auto retry = service->retryModelLoading(false);
        finish(retry);
        EXPECT_EQ(state(kSigLIP), ModelState::failed(row.message, 0, P));
        EXPECT_FALSE(service->isBlockingReady());
        EXPECT_FALSE(settings->contains(Service::siglip2LoadedKey));
    }
    EXPECT_EQ(problemLines(QStringLiteral("SigLIP 2 setup failed at model loading: modelNotFound")).size(), 1);
}

} // namespace
