#pragma once

#include "FakeSearchProviders.h"

#include "core/NotificationCenter.h"
#include "support/EventLoopWait.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace glimmerdeck::search::test {

// An engine over the scripted providers, observing its own notification centre.
class SearchEngineTestRig : public ::testing::Test {
protected:
    void SetUp() override { engine = std::make_unique<SearchEngine>(providers.dependencies(), notifications); }
    void TearDown() override {
        engine.reset();
        glimmerdeck::test::drainBackgroundWork();
    }

    // Runs the main thread's queued work (background tasks, resumed waiters) until `done` or until
    // nothing is left to run.
    static void settle(const std::function<bool()>& done = [] { return false; }) {
        for (int round = 0; round < 200 && !done(); ++round) QCoreApplication::processEvents();
    }

    // The library list changed: the engine finds the change off the main thread and applies it.
    void followLibrary(const library::ScreenshotSourceSet& assets) {
        engine->syncAssets(assets);
        ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return !engine->assetSyncTask(); }));
    }

    static library::ScreenshotSource file(const QString& path, std::optional<QDateTime> created = std::nullopt) {
        return library::CustomAsset(path, QUrl::fromLocalFile(path), created, 1024, created);
    }
    static library::ScreenshotSource photo(const QString& localIdentifier,
                                           std::optional<QDateTime> created = std::nullopt) {
        return library::PhotosAsset{localIdentifier, created, 100, 100};
    }
    static library::ScreenshotSourceSet setOf(const QList<library::ScreenshotSource>& assets) {
        library::ScreenshotSourceSet set;
        for (const auto& asset : assets) set.append(asset);
        return set;
    }

    FakeSearchProviders providers;
    NotificationCenter notifications;
    std::unique_ptr<SearchEngine> engine;
};

} // namespace glimmerdeck::search::test
