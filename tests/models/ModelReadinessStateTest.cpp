/*
 * Checks how the readiness service turns per-model entries, persisted "loaded" flags and files on
 * disk into its launch decision, totals, error texts and search status. Most tests skip real
 * loading: they write entries directly with set(), then query the service, calling
 * refreshAggregate() first where totals are read. Files and flags that should affect the launch
 * decision must be in place before make(), because the decision is taken when the service is
 * built. The wording of notices and sentences is tested on plain status values without a service,
 * and the last test runs the default SigLIP 2 check against real encoders.
 */
#include "ReadinessRig.h"

#include "analysis/SigLIP2EmbeddingService.h"
#include "analysis/SigLIP2ModelSource.h"
#include "core/ModelInferenceCoordinator.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace glimmerdeck;
using namespace glimmerdeck::models;
using namespace glimmerdeck::test::readiness;

namespace {


class ModelReadinessStateTest : public test::ReadinessRig {
protected:
    // Replaces the whole entry: the callback ignores the previous state, so a test can jump to a
    // state without passing through a load. Totals such as progress() are read after a separate
    // refreshAggregate().
    void set(const QString& id, ModelState state) {
        service->updateModel(id, [&](const ModelState&) { return state; });
    }
};

// The process's service is made at the first read after its dependencies are installed, and stays
// the same one: dependencies installed later change nothing.
TEST_F(ModelReadinessStateTest, sharedServiceIsMadeOnceOverTheInstalledDependencies) {
    // Holds only if nothing earlier in the same process has installed shared dependencies.
    EXPECT_EQ(Service::shared(), nullptr) << "nothing before the dependencies are installed";
    Service::setSharedDependencies(dependencies());
    const std::shared_ptr<Service> first = Service::shared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Service::shared(), first);

    // With both models on disk and both flags set, a newly built service would skip the launch UI,
    // as the first row of launchDecisionPerFlagPair shows. The false answer below therefore proves
    // that the second setSharedDependencies() did not lead to a rebuild.
    test::writeTextModelFolder(sources->textEmbeddingInstallFolder());
    test::writeSigLIP2Folder(sources->siglip2InstallFolder());
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    Service::setSharedDependencies(dependencies());
    EXPECT_EQ(Service::shared(), first);
    EXPECT_FALSE(first->isLaunchUISkipped()) << "built over the first dependencies, before the models were set up";
    first->cancelModelWorkTasks();
}

// The launch UI is skipped only when both flags and both sets of files are present. A flag whose
// files are gone is removed, while a flag with its files survives even if the other model prevents
// the skip. For example, with both flags set and the SigLIP 2 files missing, the result is no
// skip, text flag kept, SigLIP 2 flag dropped.
TEST_F(ModelReadinessStateTest, launchDecisionPerFlagPair) {
    struct Row {
        const char* name;
        bool textFlag, siglipFlag, textInstalled, siglipInstalled;
        bool skipped, textFlagKept, siglipFlagKept;
    };
    const Row rows[] = {
        {"both set up, both installed", true, true, true, true, true, true, true},
        {"both set up, SigLIP 2 files gone", true, true, true, false, false, true, false},
        {"both set up, text model deleted", true, true, false, true, false, false, true},
        {"only the text flag", true, false, true, true, false, true, false},
        {"only the SigLIP 2 flag", false, true, true, true, false, false, true},
        {"neither", false, false, true, true, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one data folder, one settings store and one phase list, so each must be
        // emptied or a row would inherit the files and flags of the row before it.
        QDir(paths().dataDir()).removeRecursively();
        settings->clear();
        phases.clear();
        if (row.textInstalled) installTextModel();
        if (row.siglipInstalled) installSigLIP2();
        if (row.textFlag) settings->setBool(Service::textModelLoadedKey, true);
        if (row.siglipFlag) settings->setBool(Service::siglip2LoadedKey, true);

        auto& s = make();
        EXPECT_EQ(s.isLaunchUISkipped(), row.skipped);
        // A skipped launch raises search readiness at once, though no model is loaded yet:
        // blocking and overall readiness stay false and all three entries start idle at 0. The
        // flags are a promise from an earlier run, not a sign that a model is in memory.
        EXPECT_EQ(s.isSearchReady(), row.skipped);
        EXPECT_FALSE(s.isBlockingReady());
        EXPECT_FALSE(s.isReady());
        EXPECT_EQ(settings->contains(Service::textModelLoadedKey), row.textFlagKept);
        EXPECT_EQ(settings->contains(Service::siglip2LoadedKey), row.siglipFlagKept);
        EXPECT_EQ(phases.size(), row.skipped ? 1u : 0u);
        ASSERT_EQ(s.models().size(), 3);
        for (const auto& state : s.models()) EXPECT_EQ(state, ModelState::idle(0));
    }
    // The log is not cleared between rows, so first() belongs to the row with everything set up
    // and last() to the row with neither flag.
    EXPECT_EQ(infoLines(QStringLiteral("ModelReadinessService: Initialized")).first(),
              QStringLiteral("ModelReadinessService: Initialized (skipBlockingUI=true), Persisted: Semantic=true, SigLIP2=true"));
    EXPECT_EQ(infoLines(QStringLiteral("ModelReadinessService: Initialized")).last(),
              QStringLiteral("ModelReadinessService: Initialized (skipBlockingUI=false), Persisted: Semantic=false, SigLIP2=false"));
}

// Overall progress is the mean of three shares: a usable model counts as 1 whatever its own
// progress says, the others count their progress held within 0 to 1, and a value that is not a
// number counts as 0. Text at 0.5, SigLIP 2 at 0 and visual at 0.25 give 0.75 / 3 = 0.25. In the
// last row the shares are 0, 1 (from 7) and 0 (from -1), which gives 1/3.
TEST_F(ModelReadinessStateTest, aggregates) {
    struct Row {
        const char* name;
        ModelState text, siglip, visual;
        double progress;
        bool all, blocking, loading;
        const char* current;
    };
    const QString m = QStringLiteral("m");
    // The current name is that of the first loading model still below 1, or of the first loading
    // model if none is below 1; failed and idle models give no name. Blocking readiness looks at
    // text and SigLIP 2 and accepts a usable model that is loading again, while overall readiness
    // does not accept one that is loading.
    const Row rows[] = {
        {"all idle", ModelState::idle(0), ModelState::idle(0), ModelState::idle(0), 0, false, false, false, ""},
        {"text loading half way", ModelState::loading(0.5, P), ModelState::idle(0), ModelState::idle(0.25), 0.25, false,
         false, true, "Qwen3 0.6B Text Embeddings"},
        {"first loading model still below 1", ModelState::ready(0), ModelState::loading(1, P), ModelState::loading(0.2, P),
         2.2 / 3, false, false, true, "Liquid LFM2.5-VL-450M Screen Understanding"},
        {"every loading model at 1", ModelState::ready(0), ModelState::loading(1, P), ModelState::idle(0.5), 2.5 / 3,
         false, false, true, "SigLIP 2 Visual Embeddings"},
        {"failed but ready counts as ready", ModelState::failed(m, 0, R), ModelState::ready(0.5), ModelState::ready(0), 1,
         true, true, false, ""},
        {"loading but usable: blocking yes, all no", ModelState::loading(0.3, R), ModelState::ready(1), ModelState::ready(1),
         1, false, true, true, "Qwen3 0.6B Text Embeddings"},
        {"failed pending holds blocking back", ModelState::failed(m, 0.4, P), ModelState::ready(1), ModelState::ready(1),
         2.4 / 3, false, false, false, ""},
        {"progress out of range or not a number", ModelState::idle(std::numeric_limits<double>::quiet_NaN()),
         ModelState::idle(7), ModelState::idle(-1), 1.0 / 3, false, false, false, ""},
    };
    // One service is kept for all rows on purpose: the entries are overwritten each time, but
    // search readiness carries over, which the checks after the loop depend on.
    make();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set(kText, row.text);
        set(kSigLIP, row.siglip);
        set(kVisual, row.visual);
        service->refreshAggregate();
        EXPECT_NEAR(service->progress(), row.progress, 1e-12);
        EXPECT_EQ(service->isReady(), row.all);
        EXPECT_EQ(service->isBlockingReady(), row.blocking);
        EXPECT_EQ(service->isLoading(), row.loading);
        EXPECT_EQ(service->currentModelName(), QString::fromLatin1(row.current));
    }
    // Search readiness was raised when the blocking models became usable and is never lowered here.
    EXPECT_TRUE(service->isSearchReady());
    // Two rows make the blocking models ready, yet the line is logged once, because readiness was
    // already raised the second time. The last progress line comes from the final row, 1/3 shown
    // as 33%.
    EXPECT_EQ(infoLines(QStringLiteral("ModelReadinessService: Processing search models ready")).size(), 1);
    EXPECT_EQ(infoLines(QStringLiteral("ModelReadinessService: Progress ")).last(),
              QStringLiteral("ModelReadinessService: Progress 33%, Ready: false, Loading: false"));
}

TEST_F(ModelReadinessStateTest, writesAnnounceOnlyChanges) {
    make();
    QSignalSpy search(service.get(), &Service::isSearchReadyChanged);
    QSignalSpy progress(service.get(), &Service::progressChanged);
    QSignalSpy loading(service.get(), &Service::isLoadingChanged);
    QSignalSpy models(service.get(), &Service::modelsChanged);
    // The second call writes the value already held, so it sends no signal, but it still records a
    // phase. That is why there are two phases for one signal.
    service->setSearchReadiness(true);
    service->setSearchReadiness(true);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(phases.size(), 2u); // marked whenever the result is ready
    // One report turns the idle text entry into a loading one at 0.5, which changes progress, the
    // loading state and the entries once each. The extra refreshAggregate() computes the same
    // values again and must not announce them a second time.
    service->updateLoadProgress(kText, std::nullopt, 0.5);
    service->refreshAggregate();
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(models.count(), 1);
}

TEST_F(ModelReadinessStateTest, progressReports) {
    auto& s = make();
    // Reports are held within 0 to 1. Reaching 1 puts the entry at idle rather than ready, so
    // progress alone never makes a model usable; here 1.7 becomes idle at 1. A value below 1 puts
    // it back to loading, so -0.2 becomes loading at 0.
    s.updateLoadProgress(kText, std::nullopt, 1.7);
    EXPECT_EQ(s.models()[kText], ModelState::idle(1));
    s.updateLoadProgress(kText, std::nullopt, -0.2);
    EXPECT_EQ(s.models()[kText], ModelState::loading(0, P));
    s.updateLoadProgress(kText, s.activeLoadSessionID(), 0.4);
    EXPECT_EQ(s.models()[kText], ModelState::loading(0.4, P));
    // A session id is optional, but one that differs from the active session makes the report
    // void, so a late callback from an abandoned load cannot move the bar. A report for an unknown
    // model is dropped without adding an entry.
    s.updateLoadProgress(kText, QUuid::createUuid(), 0.6); // stale session
    s.updateLoadProgress(QStringLiteral("Unknown"), std::nullopt, 0.6);
    EXPECT_EQ(s.models()[kText], ModelState::loading(0.4, P));
    set(kSigLIP, ModelState::loading(0.1, R));
    // An entry that is already usable ignores progress reports and keeps its 0.1.
    s.updateLoadProgress(kSigLIP, std::nullopt, 0.6); // search-ready
    EXPECT_EQ(s.models()[kSigLIP], ModelState::loading(0.1, R));
    EXPECT_FALSE(s.models().contains(QStringLiteral("Unknown")));
}

TEST_F(ModelReadinessStateTest, summaries) {
    auto& s = make();
    // No entry holds a message yet, so both texts fall back to a general sentence; the two
    // sentences differ, one speaking of search models and one of models.
    s.completeLoadingWithErrors();
    EXPECT_EQ(s.errorMessage(), QStringLiteral("Search model loading failed. Check your network connection and try again."));
    EXPECT_EQ(s.setupErrorSummary(), QStringLiteral("Model loading failed. Check your network connection and try again."));

    set(kText, ModelState::failed(QStringLiteral("X"), 0, P));
    set(kSigLIP, ModelState::loading(0.5, P, QStringLiteral("Y")));
    set(kVisual, ModelState::failed(QStringLiteral("Z"), 0, P));
    // Blocking errors cover text and SigLIP 2 and include a message held by an entry that is still
    // loading, such as Y. The visual model's Z goes to the setup summary instead, so neither text
    // repeats the other's errors.
    EXPECT_EQ(s.blockingErrorLines(),
              QStringList({QStringLiteral("Qwen3 0.6B Text Embeddings: X"), QStringLiteral("SigLIP 2 Visual Embeddings: Y")}));
    EXPECT_EQ(s.setupErrorSummary(), QStringLiteral("Model loading errors: Liquid LFM2.5-VL-450M Screen Understanding: Z"));
    // Finishing with errors also settles entries: SigLIP 2, still loading at 0.5 with message Y,
    // becomes failed with the same message and progress. Without that step isLoading() would stay
    // true and a model name would remain on show after the load had ended.
    s.completeLoadingWithErrors();
    const QString expected =
        QStringLiteral("Model loading errors: Qwen3 0.6B Text Embeddings: X; SigLIP 2 Visual Embeddings: Y");
    EXPECT_EQ(s.errorMessage(), expected);
    EXPECT_EQ(s.models()[kSigLIP], ModelState::failed(QStringLiteral("Y"), 0.5, P)); // settled
    EXPECT_EQ(problemLines(QStringLiteral("ModelReadinessService: Model loading completed with errors: ")).last(),
              QStringLiteral("ModelReadinessService: Model loading completed with errors: ") + expected);
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(s.currentModelName(), QString());
}

TEST_F(ModelReadinessStateTest, processingQueries) {
    auto& s = make();
    EXPECT_FALSE(s.areProcessingModelsReady());
    EXPECT_FALSE(s.canSkipBlockingLoad());
    EXPECT_FALSE(s.needsBackgroundWarmUp()); // launch UI not skipped
    // Persisted flags alone answer yes while no blocking model is loading.
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    EXPECT_TRUE(s.areProcessingModelsReady());
    set(kSigLIP, ModelState::loading(0, P));
    EXPECT_FALSE(s.areProcessingModelsReady());
    // Removes the flags so that the answers below come from the entries alone; with the flags left
    // in place, areProcessingModelsReady() could say yes for the wrong reason.
    settings->clear();

    set(kText, ModelState::ready(1));
    set(kSigLIP, ModelState::failed(QStringLiteral("m"), 1, R));
    s.refreshAggregate();
    // A failed entry that is still usable counts as resident. Setup readiness needs the visual
    // model as well, which is idle here; it turns true below once that entry is usable, even
    // though it is loading.
    EXPECT_TRUE(s.areProcessingModelsReady());
    EXPECT_TRUE(s.areBlockingModelsResident());
    EXPECT_FALSE(s.areSetupModelsReady());
    set(kVisual, ModelState::loading(0.2, R));
    EXPECT_TRUE(s.areSetupModelsReady());
    set(kText, ModelState::loading(0.2, R));
    // Residency is stricter than blocking readiness: a text model that is loading again does not
    // count as resident, even while usable. With the flags cleared, processing readiness is lost
    // too.
    EXPECT_FALSE(s.areBlockingModelsResident());
    EXPECT_FALSE(s.areProcessingModelsReady());
}

// Each kind of search follows its model's entry: ready when search-ready, or idle after an earlier
// run set it up; otherwise the files on disk tell a download from a load and a missing model from
// one that failed to load.
TEST_F(ModelReadinessStateTest, searchReadinessFollowsEachModelsEntryFilesAndSetUpFlag) {
    using Search = SearchModelStatus::Search;
    using Phase = SearchModelStatus::Phase;
    struct Row {
        const char* name;
        ModelState state;
        bool installed, setUpBefore;
        Phase phase;
        double progress;
        const char* failure;
    };
    // The files decide how a load or failure is described. Loading at 0.42 without files is
    // downloading, while loading at 0.95 with files is loading. A failure without files is
    // reported as not installed but keeps its message, so the reason is not lost. The two idle
    // rows with files differ only in the flag: set gives ready, unset gives not loaded.
    const Row rows[] = {
        {"ready", ModelState::ready(1), true, false, Phase::ready, 1, ""},
        {"loading again, still usable", ModelState::loading(0.4, R), true, true, Phase::ready, 0.4, ""},
        {"idle, set up on an earlier run", ModelState::idle(0), true, true, Phase::ready, 0, ""},
        {"idle, installed, never loaded", ModelState::idle(0), true, false, Phase::notLoaded, 0, ""},
        {"idle, nothing installed", ModelState::idle(0), false, false, Phase::notInstalled, 0, ""},
        {"loading without its files", ModelState::loading(0.42, P), false, false, Phase::downloading, 0.42, ""},
        {"loading its files, set up before", ModelState::loading(0.95, P), true, true, Phase::loading, 0.95, ""},
        {"failed with its files", ModelState::failed(QStringLiteral("out of memory"), 0.2, P), true, true, Phase::failed, 0.2,
         "out of memory"},
        {"failed without its files", ModelState::failed(QStringLiteral("no download"), 0, P), false, false,
         Phase::notInstalled, 0, "no download"},
    };
    struct Kind {
        Search search;
        QString id;
        QString flag;
        QString folder;
        std::function<void()> install;
    };
    // The same nine rows run for both kinds of search, 18 cases in all; each kind brings its own
    // entry id, flag, folder and install step.
    const Kind kinds[] = {
        {Search::semantic, kText, Service::textModelLoadedKey, sources->textEmbeddingInstallFolder(), [this] { installTextModel(); }},
        {Search::visual, kSigLIP, Service::siglip2LoadedKey, sources->siglip2InstallFolder(), [this] { installSigLIP2(); }},
    };
    for (const Kind& kind : kinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << int(kind.search) << ": " << row.name);
            QDir(kind.folder).removeRecursively();
            settings->clear();
            if (row.installed) kind.install();
            auto& s = make();
            // The flag is written after the service is built, so it plays no part in the launch
            // decision and the status has to read it from settings at the time of the query.
            if (row.setUpBefore) settings->setBool(kind.flag, true);
            set(kind.id, row.state);

            // This rig's installer has no archive: a model without its files cannot be fetched.
            const SearchModelStatus expected{kind.search, row.phase, row.progress, QString::fromUtf8(row.failure),
                                             row.phase != Phase::notInstalled};
            EXPECT_EQ(s.searchModelStatus(kind.search), expected);
            const SearchModelReadiness both = s.searchModelReadiness();
            // The combined readiness must agree with the single query; only the half for the model
            // under test is compared, since the other model is not set up by the row.
            EXPECT_EQ(kind.search == Search::semantic ? both.semantic : both.visual, expected);
        }
    }
}

// The one wording of the status line and the assistant's status tool.
TEST(SearchModelStatusTest, noticesSayWhichSearchIsNotReadyYetAndWhy) {
    using Search = SearchModelStatus::Search;
    using Phase = SearchModelStatus::Phase;
    struct Row {
        Search search;
        Phase phase;
        double progress;
        QString failure;
        std::optional<QString> notice;
        const char* phaseName;
    };
    // Percentages are rounded to whole numbers: 0.004 shows as 0 %, 0.995 as 100 %, and a value
    // that is not a number as 0 %. A failure text follows after a colon, and an empty one leaves
    // no trailing colon. Ready gives no notice whatever its progress.
    const Row rows[] = {
        {Search::semantic, Phase::ready, 1, {}, std::nullopt, "ready"},
        {Search::visual, Phase::ready, 0, {}, std::nullopt, "ready"},
        {Search::semantic, Phase::notInstalled, 0, {},
         QStringLiteral("Semantic search is not ready yet: the text embedding model is not installed"), "notInstalled"},
        {Search::visual, Phase::notInstalled, 0, QStringLiteral("SigLIP 2 model files could not be downloaded."),
         QStringLiteral("Visual search is not ready yet: the SigLIP 2 model is not installed: SigLIP 2 model files could not "
                        "be downloaded."),
         "notInstalled"},
        {Search::semantic, Phase::notLoaded, 0, {},
         QStringLiteral("Semantic search is not ready yet: the text embedding model is installed but not loaded yet"),
         "notLoaded"},
        {Search::semantic, Phase::downloading, 0.42, {},
         QStringLiteral("Semantic search is not ready yet: the text embedding model is downloading (42 %)"), "downloading"},
        {Search::visual, Phase::downloading, 0.004, {},
         QStringLiteral("Visual search is not ready yet: the SigLIP 2 model is downloading (0 %)"), "downloading"},
        {Search::visual, Phase::loading, 0.995, {},
         QStringLiteral("Visual search is not ready yet: the SigLIP 2 model is loading (100 %)"), "loading"},
        {Search::semantic, Phase::loading, std::numeric_limits<double>::quiet_NaN(), {},
         QStringLiteral("Semantic search is not ready yet: the text embedding model is loading (0 %)"), "loading"},
        {Search::semantic, Phase::failed, 0, QStringLiteral("Qwen3 0.6B failed to initialize"),
         QStringLiteral("Semantic search is not ready yet: the text embedding model failed to load: Qwen3 0.6B failed to "
                        "initialize"),
         "failed"},
        {Search::visual, Phase::failed, 0, {}, QStringLiteral("Visual search is not ready yet: the SigLIP 2 model failed to load"),
         "failed"},
    };
    for (const Row& row : rows) {
        const SearchModelStatus status{row.search, row.phase, row.progress, row.failure};
        EXPECT_EQ(status.notice(), row.notice) << row.phaseName;
        EXPECT_EQ(status.phaseName(), QString::fromLatin1(row.phaseName));
        EXPECT_EQ(status.isReady(), row.phase == Phase::ready);
    }

    // A default-built readiness counts both models as not installed, so nothing is claimed ready
    // before it has been filled in. Notices come in a fixed order, semantic before visual, and
    // each disappears once its own phase is ready.
    SearchModelReadiness readiness;
    EXPECT_EQ(readiness.notices(),
              (QStringList{"Semantic search is not ready yet: the text embedding model is not installed",
                           "Visual search is not ready yet: the SigLIP 2 model is not installed"}));
    readiness.semantic.phase = Phase::ready;
    EXPECT_EQ(readiness.notices(), QStringList{"Visual search is not ready yet: the SigLIP 2 model is not installed"});
    readiness.visual.phase = Phase::ready;
    EXPECT_TRUE(readiness.notices().isEmpty());
}

// One sentence a person can act on, whatever the technical chain behind it; the chain stays in summary().
TEST(SearchModelStatusTest, theSentenceSaysWhatToDoInWordsAPersonCanActOn) {
    using Phase = SearchModelStatus::Phase;
    const QString chain = QStringLiteral("Qwen3-Embedding-0.6B · Glimmerdeck v4 failed to initialize: The model download "
                                         "failed: the model hub could not be reached or stopped answering (network error 3)");
    struct Row {
        const char* name;
        Phase semantic;
        Phase visual;
        QString failure;
        bool canDownload;
        bool online;
        std::optional<QString> sentence;
    };
    // The rows pin which reason wins. If semantic search is not ready, the sentence speaks of
    // search by meaning even when visual search is down too. A build without downloads says so
    // despite a failure text. Otherwise being offline wins over a failed download and over a
    // running one, and the failure is mentioned only when online. When both are ready there is no
    // sentence, even offline.
    const Row rows[] = {
        {"both ready", Phase::ready, Phase::ready, {}, true, false, std::nullopt},
        {"offline, failed download", Phase::notInstalled, Phase::notInstalled, chain, true, false,
         QStringLiteral("Search by meaning is off until the models are downloaded \u2014 no network.")},
        {"online, failed download", Phase::notInstalled, Phase::notInstalled, chain, true, true,
         QStringLiteral("Search by meaning is off until the models are downloaded \u2014 the download failed; Retry.")},
        {"not yet fetched", Phase::notInstalled, Phase::ready, {}, true, true,
         QStringLiteral("Search by meaning is off until the models are downloaded.")},
        {"no download in this build", Phase::notInstalled, Phase::ready, QStringLiteral("This build has no download"), false,
         true, QStringLiteral("Search by meaning is off: this build has no download for the models.")},
        {"downloading", Phase::downloading, Phase::downloading, {}, true, true,
         QStringLiteral("Search by meaning starts once the models are downloaded (42 %).")},
        {"downloading offline", Phase::downloading, Phase::ready, {}, true, false,
         QStringLiteral("Search by meaning is off until the models are downloaded \u2014 no network.")},
        {"loading", Phase::loading, Phase::ready, {}, true, true, QStringLiteral("Search by meaning is getting ready (42 %).")},
        {"load failed", Phase::failed, Phase::ready, chain, true, true,
         QStringLiteral("Search by meaning is off \u2014 the models could not be loaded; Retry.")},
        {"only appearance", Phase::ready, Phase::notInstalled, chain, true, false,
         QStringLiteral("Search by appearance is off until its model is downloaded \u2014 no network.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchModelReadiness readiness;
        // Both halves get the same progress, failure text and download ability, so the phases
        // alone decide which half the sentence is about. The progress of 0.42 is the source of the
        // 42 % in the expected texts.
        readiness.semantic = {SearchModelStatus::Search::semantic, row.semantic, 0.42, row.failure, row.canDownload};
        readiness.visual = {SearchModelStatus::Search::visual, row.visual, 0.42, row.failure, row.canDownload};
        EXPECT_EQ(readiness.sentence(row.online, QStringLiteral("Retry")), row.sentence);
        if (row.sentence) {
            // The technical chain contains "Qwen", so finding that word in the sentence would mean
            // the chain had leaked into it.
            EXPECT_FALSE(row.sentence->contains(QStringLiteral("Qwen")));
            ASSERT_TRUE(readiness.summary().has_value());
            if (!row.failure.isEmpty() && row.semantic != Phase::ready) {
                EXPECT_TRUE(readiness.summary()->contains(row.failure));
            }
        }
    }
}

TEST_F(ModelReadinessStateTest, processingReadinessObserversHearEveryChangeWhileTheirContextLives) {
    auto& s = make();
    int calls = 0;
    // Declared after the counter, so the context is destroyed before the counter its callback
    // refers to, even if the test ends early.
    auto context = std::make_unique<QObject>();
    s.observeProcessingReadiness(context.get(), [&calls] { ++calls; });
    set(kText, ModelState::ready(1));
    EXPECT_EQ(calls, 1);
    s.setSearchReadiness(true);
    EXPECT_EQ(calls, 2);
    s.setSearchReadiness(true); // unchanged: not announced
    EXPECT_EQ(calls, 2);
    context.reset();
    // Both writes are real changes, from true to false and from idle to ready, so the unchanged
    // count shows that destroying the context ended the callbacks.
    s.setSearchReadiness(false);
    set(kSigLIP, ModelState::ready(1));
    EXPECT_EQ(calls, 2);
}

TEST_F(ModelReadinessStateTest, warmUpIsNeededOnlyAfterASkippedLaunch) {
    installTextModel();
    installSigLIP2();
    settings->setBool(Service::textModelLoadedKey, true);
    settings->setBool(Service::siglip2LoadedKey, true);
    // Files and flags are both in place by now, which makes this a skipped launch: the UI is open
    // but the models still have to be loaded in the background. The need ends while a load runs
    // and stays away once both blocking models are ready.
    auto& s = make();
    EXPECT_TRUE(s.canSkipBlockingLoad());
    EXPECT_TRUE(s.needsBackgroundWarmUp());
    set(kText, ModelState::loading(0, P));
    EXPECT_FALSE(s.needsBackgroundWarmUp()); // a load is already running
    set(kText, ModelState::ready(1));
    set(kSigLIP, ModelState::ready(1));
    EXPECT_FALSE(s.needsBackgroundWarmUp());
}

} // namespace

namespace {

// The default availability check over a real SigLIP 2 service and real (tiny) encoders.
class SigLIP2AvailabilityTest : public test::ReadinessRig {
protected:
    std::unique_ptr<SigLIP2EmbeddingService> serviceOver(const QString& folder) {
        SigLIP2EmbeddingService::Dependencies deps;
        // Both callbacks copy the folder path and look into it when called, not when the service
        // is built. The test relies on this, since it creates the service over a folder without
        // files and fills it later. Without files the processor is still made, with no model paths
        // set here.
        deps.processorFactory = [folder] {
            SigLIP2EmbeddingProcessor::Configuration config;
            config.threads = 2;
            if (const auto artifacts = SigLIP2ModelSource::artifactsIn(folder)) {
                config.imageModelURL = artifacts->imageEncoderURL;
                config.textModelURL = artifacts->textEncoderURL;
                config.siglipTokenizerDirectoryURL = artifacts->tokenizerDirectoryURL;
            }
            return std::make_shared<SigLIP2EmbeddingProcessor>(config);
        };
        deps.hasResolvableModelsCheck = [folder] { return SigLIP2ModelSource::artifactsIn(folder).has_value(); };
        deps.inferenceCoordinator = &coordinator;
        deps.clock = clock;
        deps.notificationCenter = &notifications;
        return std::make_unique<SigLIP2EmbeddingService>(deps);
    }
    // The service gets a plain pointer to this member, so it must not outlive the fixture; the
    // test keeps the service in a local variable, which is destroyed first.
    ModelInferenceCoordinator coordinator;
};

TEST_F(SigLIP2AvailabilityTest, loadsBothEncodersOrThrowsTheRecordedError) {
    const QString folder = sources->siglip2InstallFolder();
    auto siglip2 = serviceOver(folder);
    const auto check = Service::siglip2Availability(*siglip2);
    try {
        blockingWait(check());
        // Not a fatal failure, so the rest of the test still runs. An exception of another type is
        // not caught here and fails the test.
        ADD_FAILURE() << "no error without model files";
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.kind(), SigLIP2Error::Kind::modelNotFound);
    }

    // Creates the install folder along with its Tokenizer subfolder, so the package and tokenizer
    // writes below have somewhere to go.
    QDir().mkpath(folder + QStringLiteral("/Tokenizer"));
    inference::writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), inference::SigLIP2VisionShape::tiny(), 1);
    inference::writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), inference::SigLIP2TextShape::tiny(), 2);
    ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2ImageEncoder.package"), path(QStringLiteral("v.gguf")));
    ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2TextEncoder.package"), path(QStringLiteral("t.gguf")));
    inference::SentencePieceBpeTokenizer::write((folder + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                inference::tinySentencePieceVocabulary());
    // The same check object is used again, so success here also shows that the earlier "model not
    // found" error does not stick once the files exist.
    EXPECT_TRUE(blockingWait(check()));
    // Confirms that both encoders are loaded in memory, which goes further than finding their
    // files on disk.
    EXPECT_EQ(siglip2->residencyState().residency, SigLIP2EmbeddingService::Residency::textAndImageResident);
}

} // namespace
