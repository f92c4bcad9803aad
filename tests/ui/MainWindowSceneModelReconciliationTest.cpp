// The startup reconciliation over a real cache database and the real removal services: rows of files
// a watched folder no longer holds go, everything else stays.
#include "support/ui/SceneWorld.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "core/AsyncKit.h"
#include "library/LibraryMaintenanceService.h"
#include "support/LiveProcessingStack.h"
#include "support/TestImages.h"
#include "vectors/VectorStoreDeletion.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using processing::test::pumpUntil;
using ui::test::SceneWorld;

namespace {

// The model and the maintenance service work on the cache and query service inside the stack, so a
// row written by cacheRow is the row the reconciliation sees. Files come from writeShot and rows
// from cacheRow, so a test makes an orphan by caching a row without writing its file.
class SceneReconciliationTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        QDir().mkpath(path(QStringLiteral("world")));
        world = std::make_unique<SceneWorld>(path(QStringLiteral("world")));
        stack = std::make_unique<fixtures::LiveProcessingStack>(path(QStringLiteral("stack")));
        // The query service is a member of the stack. A shared pointer aliasing an empty one
        // points at it without owning it, so releasing the services does not delete it.
        maintenance = std::make_shared<library::LibraryMaintenanceService>(
            stack->cache, library::LibraryMaintenanceService::Services{
                              std::make_shared<VectorStoreDeletion>(stack->semanticSearch, stack->store),
                              std::make_shared<OCRTextRecognitionCache>(stack->ocr), stack->captureContext,
                              std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &stack->query)});
        auto dependencies = world->sceneDependencies();
        dependencies.cache = std::shared_ptr<library::SQLiteCacheService>(std::shared_ptr<void>(), &stack->cache);
        dependencies.maintenance = maintenance;
        model = std::make_unique<ui::MainWindowSceneModel>(world->session, std::move(dependencies));
        // Symbolic links are resolved so that ids and watched folders share one spelling of the
        // root. The closing slash lets relative names be appended directly.
        folders = QFileInfo(root()).canonicalFilePath() + QStringLiteral("/folders/");
    }
    // Users go before what they point into: the model and the maintenance service hold unowned
    // pointers into the stack, and the model was built on the world's session.
    void TearDown() override {
        model.reset();
        maintenance.reset();
        stack.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    QUrl folder(const QString& name) const { return QUrl::fromLocalFile(folders + name); }
    void writeShot(const QString& relative) const {
        QDir().mkpath(QFileInfo(folders + relative).path());
        test::writeImage(test::twoToneImage(4, 4), folders + relative);
    }
    void cacheRow(const QString& relative) const {
        library::EmbeddingMetadata metadata;
        metadata.id = folders + relative;
        metadata.dimensions = 4;
        metadata.createdAt = QDateTime::currentDateTimeUtc();
        blockingWait(stack->cache.saveEmbeddingMetadata(metadata));
    }
    // Cuts the shared prefix, so an id reads as sh_ts/kept.png, and sorts, so comparisons do not
    // depend on the order the cache returns.
    QStringList cachedUnderFolders() const {
        QStringList ids;
        for (const QString& id : blockingWait(stack->cache.readAssetIdsMatching(folders))) ids << id.mid(folders.size());
        ids.sort();
        return ids;
    }
    // Pumps events until the model has dropped its task. This also holds when no task was started,
    // so the first run below is checked to have one.
    bool reconciled() {
        return pumpUntil([this] { return model->startupFolderReconciliationTask() == nullptr; });
    }

    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    std::unique_ptr<ui::MainWindowSceneModel> model;
    QString folders;
};

TEST_F(SceneReconciliationTest, RemovesOnlyTheRowsOfFilesAReadableWatchedFolderNoLongerHolds) {
    // "sh_ts" is watched; "shots" would match it as a pattern and "sh_ts2" by its first letters.
    writeShot(QStringLiteral("sh_ts/kept.png"));
    writeShot(QStringLiteral("sh_ts/deep/kept.png"));
    writeShot(QStringLiteral("shots/other.png"));
    // Only the two gone.png rows lie under sh_ts without a file. sh_ts2/sibling.png and
    // unmounted/away.png have no file either, so they would vanish if the folder match were too
    // wide or an unreadable folder counted as empty.
    for (const char* row : {"sh_ts/kept.png", "sh_ts/deep/kept.png", "sh_ts/gone.png", "sh_ts/deep/gone.png",
                            "shots/other.png", "sh_ts2/sibling.png", "unmounted/away.png"}) {
        cacheRow(QString::fromLatin1(row));
    }
    // A trailing slash is not doubled; a folder that cannot be read keeps its rows.
    world->save({QUrl::fromLocalFile(folders + QStringLiteral("sh_ts/")), folder(QStringLiteral("unmounted"))});

    model->startStartupFolderReconciliation();
    ASSERT_NE(model->startupFolderReconciliationTask(), nullptr);
    ASSERT_TRUE(reconciled());

    EXPECT_EQ(cachedUnderFolders(), (QStringList{"sh_ts/deep/kept.png", "sh_ts/kept.png", "sh_ts2/sibling.png",
                                                 "shots/other.png", "unmounted/away.png"}));
    EXPECT_EQ(logged(QStringLiteral("🧹 Startup reconciliation: 2 orphaned cache entries")), 1);

    // Nothing left to remove: no line at all.
    const qsizetype before = logMessages().size();
    model->startStartupFolderReconciliation();
    ASSERT_TRUE(reconciled());
    // Looks only at lines from the second run, since the first run's line starts with the same
    // sign.
    for (const QString& line : logMessages().mid(before)) EXPECT_FALSE(line.startsWith(QStringLiteral("🧹")));
    EXPECT_EQ(cachedUnderFolders().size(), 5);
}

TEST_F(SceneReconciliationTest, NoSavedFoldersStartNoTask) {
    // Has no file, yet stays, because no folder is watched.
    cacheRow(QStringLiteral("sh_ts/gone.png"));
    model->startStartupFolderReconciliation();
    EXPECT_EQ(model->startupFolderReconciliationTask(), nullptr);
    EXPECT_EQ(cachedUnderFolders(), QStringList{"sh_ts/gone.png"});
}

TEST_F(SceneReconciliationTest, UnbindingCancelsTheRunningReconciliation) {
    cacheRow(QStringLiteral("sh_ts/gone.png"));
    // The folder is readable and empty, so a run allowed to finish would remove the row; its
    // survival below shows that the cancel took effect.
    QDir().mkpath(folders + QStringLiteral("sh_ts"));
    world->save({folder(QStringLiteral("sh_ts"))});
    model->startStartupFolderReconciliation();
    // Held here because unbinding makes the model drop its own pointer.
    const std::shared_ptr<TaskHandle> task = model->startupFolderReconciliationTask();
    ASSERT_NE(task, nullptr);
    model->unbindScene(); // before the task's first turn

    EXPECT_EQ(model->startupFolderReconciliationTask(), nullptr);
    EXPECT_TRUE(task->isCancelled());
    // A cancelled task still has to wind down. Reading the cache only after that would catch a
    // late removal.
    ASSERT_TRUE(pumpUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(cachedUnderFolders(), QStringList{"sh_ts/gone.png"});
}

} // namespace
