#pragma once

#include "support/TestImages.h"
#include "support/ui/SceneWorld.h"

#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "ui/models/AssetGridStore.h"
#include "ui/search/SearchViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <semaphore>

namespace glimmerdeck::ui::test {

// A scene model over one app's library side (SceneWorld) whose screenshots are set on the library
// directly; their texts live in the window's real cache database.
class SceneModelRig : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        world = std::make_unique<SceneWorld>(root());
        shots = QDir(QFileInfo(root()).canonicalFilePath()).filePath(QStringLiteral("Shots"));
        QDir().mkpath(shots);
    }
    void TearDown() override {
        model.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    MainWindowSceneModel& makeModel() {
        model = world->makeModel();
        return *model;
    }
    // Bound as a shown window's model is: it follows the library and its grid can resolve ids.
    MainWindowSceneModel& boundModel() {
        auto& scene = makeModel();
        scene.bindScene();
        settle();
        return scene;
    }

    // A file screenshot in `folder` (the Shots folder when empty) taken `daysAgo` days before the
    // world's clock, its recognised text stored in the window's cache.
    library::ScreenshotSource shot(const QString& name, const QString& text = {}, int daysAgo = 1,
                                   const QString& folder = {}) {
        const QString file = QDir(folder.isEmpty() ? shots : folder).filePath(name + QStringLiteral(".png"));
        const QDateTime created = world->rig.clock->wallNow().addDays(-daysAgo);
        return world->windowSearch.shot(file, text.isEmpty() ? name : text, created);
    }
    void setLibrary(const QList<library::ScreenshotSource>& assets) { world->library.setAssets(libraryOf(assets)); }

    // A screenshot file `name`.png in the Shots folder holding `image`, with `text` stored as its
    // recognised text; its path.
    QString writeShot(const QString& name, const QImage& image, const QString& text) {
        const QString file = QDir(shots).filePath(name + QStringLiteral(".png"));
        glimmerdeck::test::writeImage(image, file);
        blockingWait(world->windowSearch.texts->writeText(text, file));
        return file;
    }
    // Two invoices around a holiday: "invoice-march", "holiday", "invoice-april"; their paths.
    QStringList writeInvoiceShots() {
        QStringList files;
        for (const QString& name : {QStringLiteral("invoice-march"), QStringLiteral("holiday"), QStringLiteral("invoice-april")}) {
            files.append(writeShot(name, glimmerdeck::test::twoToneImage(4, 4),
                                   name.startsWith(QStringLiteral("invoice")) ? QStringLiteral("Invoice total due ") + name
                                                                               : QStringLiteral("Beach photos from the trip")));
        }
        return files;
    }
    // The window's whole launch over the Shots folder saved as the watched folder: true once the grid
    // lists `count` screenshots.
    [[nodiscard]] bool launchOverShots(qsizetype count) {
        world->save({QUrl::fromLocalFile(shots)});
        world->session.startSourcesIfNeeded();
        auto& scene = boundModel();
        blockingWait(scene.launchScene(false));
        return glimmerdeck::test::waitUntil([&] {
            turns();
            return gridIDs().size() == count;
        });
    }

    // Runs what the main thread has queued; work on the pool is waited for until `done` holds.
    static void turns() {
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void settle() {
        turns();
        EXPECT_TRUE(glimmerdeck::test::waitUntil(
            [this] { return !model->isFollowingLibraryList() && !model->pendingFilterUpdateTask(); }));
        turns();
    }
    void advance(Nanoseconds by) {
        turns();
        world->rig.clock->advance(by);
        turns();
    }

    QStringList gridIDs() const { return idsOf(model->gridStore().filteredAssets()); }
    static QStringList idsOf(const library::ScreenshotSourceSet& assets) {
        QStringList ids;
        for (const auto& asset : assets) ids.append(asset.id());
        return ids;
    }
    static QStringList idsOf(const QList<library::ScreenshotSource>& assets) { return idsOf(libraryOf(assets)); }

    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<MainWindowSceneModel> model;
    QString shots;
};

// Holds every thread of the shared pool until released, so that work sent to the pool waits.
class PoolBlocker {
public:
    PoolBlocker() : m_count(glimmerdeck::Executor::sharedPool()->maxThreadCount()) {
        for (int i = 0; i < m_count; ++i) glimmerdeck::Executor::sharedPool()->start([release = m_release] { release->acquire(); });
    }
    ~PoolBlocker() { release(); }
    void release() {
        if (m_released) return;
        m_released = true;
        m_release->release(m_count);
    }

private:
    int m_count;
    bool m_released = false;
    // Shared with the blocked threads, which may leave after the blocker went.
    std::shared_ptr<std::counting_semaphore<>> m_release = std::make_shared<std::counting_semaphore<>>(0);
};

} // namespace glimmerdeck::ui::test
