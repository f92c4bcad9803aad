#pragma once

#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/SQLiteCacheService.h"
#include "search/SearchEngine.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/RecordingLaunchTiming.h"
#include "support/TestGate.h"
#include "support/ui/WindowSearchStore.h"
#include "ui/search/SearchViewModel.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace glimmerdeck::ui::test {

using namespace std::chrono_literals;

// A window's search view model over the real engine, whose texts, hidden marks and duplicate
// signatures come from a real cache database in the test's root; only the services of the semantic
// and visual stages are scripted. Time moves only with the virtual clock.
class SearchViewModelTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        store = std::make_unique<WindowSearchStore>(root(), notifications);
        cache = &store->cache;
        texts = store->texts;
        semantic = store->semantic;
        visual = store->visual;
        engine = store->engine.get();
        model = std::make_unique<SearchViewModel>(
            *engine, SearchViewModel::Dependencies{store->hiddenAssets, clock, launchTiming}, notifications);
        QObject::connect(model.get(), &SearchViewModel::searchCompleted, [this] { ++searchCompletions; });
    }
    void TearDown() override {
        model.reset();
        engine = nullptr;
        cache = nullptr;
        texts.reset();
        semantic.reset();
        visual.reset();
        store.reset();
        LoggedTempRootTest::TearDown();
    }

    // A screenshot file whose recognised text is stored in the cache.
    library::ScreenshotSource shot(const QString& name, const QString& text) {
        const QString file = path(name + QStringLiteral(".png"));
        const QDateTime created(QDate(2024, 3, 1), QTime(9, 0).addSecs(60 * int(assets.size())), QTimeZone::utc());
        const library::ScreenshotSource source =
            library::CustomAsset(file, QUrl::fromLocalFile(file), created, 1024, created);
        blockingWait(texts->writeText(text, source.id()));
        assets.append(source);
        return source;
    }
    // The library of every shot made so far, attached as at the scene's launch.
    void attach() {
        model->attachLibraryAssets(assets);
        settle();
    }

    // Runs what the main thread has queued: started tasks register their sleeps, finished stages resume.
    static void turns() {
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void advance(Nanoseconds by) {
        turns();
        clock->advance(by);
        turns();
    }
    // Waits (in real time, the engine's stages run on other threads) until no request is running.
    void settle() {
        turns();
        EXPECT_TRUE(glimmerdeck::test::waitUntil([this] { return !isRunning(); }));
        turns();
    }
    bool isRunning() const {
        return model->requestCoordinator().state.execution.kind == SearchRequestCoordinator::Execution::Kind::active;
    }
    std::optional<QUuid> requestID() const { return model->requestCoordinator().currentRequestID(); }
    bool runsSlowStages() const { return model->requestCoordinator().currentRequestRunsSlowStages(); }
    QStringList textMatchIDs() const {
        QStringList ids;
        for (const auto& entry : model->search().textSearchResults()) ids.append(entry.assetID);
        ids.sort();
        return ids;
    }
    static QStringList idsOf(const library::ScreenshotSourceSet& set) {
        QStringList ids;
        for (const auto& asset : set) ids.append(asset.id());
        return ids;
    }

    NotificationCenter notifications;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    std::unique_ptr<WindowSearchStore> store;
    // The store's, for short.
    library::SQLiteCacheService* cache = nullptr;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::shared_ptr<ScriptedSemanticSearch> semantic;
    std::shared_ptr<ScriptedVisualSearch> visual;
    search::SearchEngine* engine = nullptr;
    std::unique_ptr<SearchViewModel> model;
    library::ScreenshotSourceSet assets;
    int searchCompletions = 0;
};

} // namespace glimmerdeck::ui::test
