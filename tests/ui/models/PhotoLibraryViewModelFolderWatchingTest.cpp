#include "ui/models/LibraryViewModelRig.h"

#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "logging/LogPrivacyRedactor.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"
#include "sources/FolderWatchDriver.h"
#include "sources/LiveBrowserQueryRunner.h"
#include "support/FakeActiveWindowProvider.h"

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;

// A watched folder "shots" holding one screenshot, added through the folder view model, with a real
// window capture over a desktop whose frontmost window is a terminal.
class FolderWatchingTest : public LibraryViewModelRig {
protected:
    void SetUp() override {
        provider->setFrontmost(platform::RunningApplication{7, 100, QStringLiteral("Terminal"),
                                                            QStringLiteral("Gnome-terminal"), QStringLiteral("Terminal")});
        captures = std::make_unique<sources::ActiveWindowCaptureService>(sources::ActiveWindowCaptureService::Dependencies{
            guard, provider, std::make_shared<sources::LiveBrowserQueryRunner>(provider), clock, 999});
        guard->enableAfterOnboarding();
        captures->startMonitoring();
        captures->markInitialProcessingComplete();
        windowContext = captures.get();
        LibraryViewModelRig::SetUp();
        makeFolder(QStringLiteral("staging"));
        writeScreenshot(QStringLiteral("shots/first.png"));
        folder = QUrl::fromLocalFile(path(QStringLiteral("shots")));
        bool added = false;
        auto adding = folders->addFolder(folder, [&added](QUrl, library::ScreenshotSourceSet) { added = true; });
        blockingWait(std::move(adding));
        ASSERT_TRUE(added);
        library::ScreenshotSourceSet first;
        first.append(fileAsset(path(QStringLiteral("shots/first.png"))));
        photoLibrary->updateAssets(first);
        settleWatchStart(folder);
    }
    void TearDown() override {
        LibraryViewModelRig::TearDown();
        captures->stopMonitoring();
        captures.reset();
    }
    // A finished image appears in the folder in one step.
    void drop(const QString& name, const QString& into = QStringLiteral("shots")) {
        const QString staged = path(QStringLiteral("staging/") + name);
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), staged, "png");
        ASSERT_TRUE(QFile::rename(staged, path(into + QLatin1Char('/') + name)));
    }
    // A watch's own first change runs its course, one listing that finds nothing new, so that a change
    // a test makes next is the only one pending: one the watcher hears of only after the clock passed
    // a debounce would wait for a clock that no longer moves.
    void settleWatchStart(const QUrl& watched) {
        const QString unchanged =
            QStringLiteral("fetchScreenshotsFromFolder: No changes detected for ") + LogPrivacyRedactor::folderToken(watched);
        const int atStart = sources::DesktopScreenshotScanner::listingCount(watched);
        const qsizetype unchangedBefore = logMessages().count(unchanged);
        passDebounce();
        ASSERT_TRUE(waitUntil([&] { return logMessages().count(unchanged) > unchangedBefore; }));
        EXPECT_EQ(sources::DesktopScreenshotScanner::listingCount(watched), atStart + 1);
    }
    // The event's count is done once its debounce waits on the clock; then half a second passes.
    void passDebounce() {
        ASSERT_TRUE(waitUntil([this] { return clock->sleeperCount() >= 1; }));
        clock->advance(sources::FolderWatchDriver::kDebounce);
    }
    QStringList assetNames() const {
        QStringList names;
        for (const auto& source : photoLibrary->assets()) names.append(source.customAsset()->url.fileName());
        names.sort();
        return names;
    }
    QStringList folderNames() const {
        return QDir(path(QStringLiteral("shots"))).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::shared_ptr<glimmerdeck::test::FakeActiveWindowProvider> provider =
        std::make_shared<glimmerdeck::test::FakeActiveWindowProvider>();
    std::shared_ptr<sources::AppleScriptGlobalGuard> guard = std::make_shared<sources::AppleScriptGlobalGuard>();
    std::unique_ptr<sources::ActiveWindowCaptureService> captures;
    QUrl folder;
};

// A watch's own first report lists the folder again but tells of no change, so a launch that starts
// its watchers keeps its startup preview.
TEST_F(FolderWatchingTest, AWatchStartingChangesNoFolderContent) {
    makeFolder(QStringLiteral("more"));
    writeScreenshot(QStringLiteral("more/one.png"));
    const QUrl more = QUrl::fromLocalFile(path(QStringLiteral("more")));
    const quint64 version = photoLibrary->startupFolderContentVersion();
    auto adding = folders->addFolder(more, [this](QUrl, library::ScreenshotSourceSet found) { photoLibrary->updateAssets(found); });
    blockingWait(std::move(adding));
    settleWatchStart(more);
    EXPECT_EQ(photoLibrary->startupFolderContentVersion(), version);
}

TEST_F(FolderWatchingTest, ANewScreenshotIsCapturedAtOnceAndReachesTheLibraryHalfASecondLater) {
    const quint64 version = photoLibrary->startupFolderContentVersion();
    drop(QStringLiteral("second.png"));
    passDebounce();
    EXPECT_TRUE(waitUntil([this] { return captures->capturedWindows().captures.size() == 1; }));
    EXPECT_GT(photoLibrary->startupFolderContentVersion(), version);
    ASSERT_TRUE(waitUntil([this] { return assetNames().size() == 2; }));
    EXPECT_EQ(assetNames(), (QStringList{QStringLiteral("first.png"), QStringLiteral("second.png")}));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("1 NEW screenshot(s) detected, capturing window info immediately")));
}

TEST_F(FolderWatchingTest, AFolderOfScreenshotsMovedInIsListedOnceForItsCountAndRescan) {
    const int atStart = sources::DesktopScreenshotScanner::listingCount(folder);
    makeFolder(QStringLiteral("staging/burst"));
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8),
                                      path(QStringLiteral("staging/burst/") + QLatin1String(name)), "png");
    }
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("staging/burst")), path(QStringLiteral("shots/burst"))));
    passDebounce();
    ASSERT_TRUE(waitUntil([this] { return photoLibrary->assets().size() == 4; }));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(sources::DesktopScreenshotScanner::listingCount(folder), atStart + 1);
    EXPECT_EQ(photoLibrary->folderImportCoordinator().screenshotCounts.value(sources::folderKey(folder)), 4);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("3 NEW screenshot(s) detected, capturing window info immediately")));
}

TEST_F(FolderWatchingTest, ARemovedScreenshotCapturesNothingAndLeavesTheLibrary) {
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("shots/first.png"))));
    passDebounce();
    ASSERT_TRUE(waitUntil([this] { return photoLibrary->assets().isEmpty(); }));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(captures->capturedWindows().captures.empty());
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("NEW screenshot(s) detected")));
}

TEST_F(FolderWatchingTest, WithAutomaticNamingOnTheNewScreenshotIsNamedBeforeItIsImported) {
    // On since the rig started: the file is dated by the real clock, which the settled watch start left
    // one debounce behind the test clock (and the file system's clock may lag the real one by a tick).
    renamer->setAutomaticNaming(true, folder, clock->wallNow().addMSecs(-qint64(sources::FolderWatchDriver::kDebounce.count())));
    drop(QStringLiteral("Screenshot from 2026-12-17 10-00-00.png"));
    passDebounce();
    ASSERT_TRUE(waitUntil([this] { return assetNames().size() == 2 && folderNames().size() == 2; }));
    const QStringList names = folderNames();
    EXPECT_EQ(assetNames(), names);
    EXPECT_FALSE(names.contains(QStringLiteral("Screenshot from 2026-12-17 10-00-00.png")));
    EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(),
                            [](const QString& name) { return name.contains(QStringLiteral("Quarterly revenue chart")); }))
        << names.join(QStringLiteral(", ")).toStdString();
}

TEST_F(FolderWatchingTest, ARemovedFolderIsNoLongerWatchedWhileAnotherStillIs) {
    folders->removeFolder(folder, {});
    EXPECT_TRUE(watchedKeys().isEmpty());
    const QUrl other = QUrl::fromLocalFile(makeFolder(QStringLiteral("other")));
    auto adding = folders->addFolder(other, {});
    blockingWait(std::move(adding));
    settleWatchStart(other);

    drop(QStringLiteral("late.png"));
    drop(QStringLiteral("one.png"), QStringLiteral("other"));
    passDebounce();
    ASSERT_TRUE(waitUntil([this] { return assetNames().contains(QStringLiteral("one.png")); }));
    EXPECT_EQ(assetNames(), (QStringList{QStringLiteral("first.png"), QStringLiteral("one.png")}));
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(other)});
}

} // namespace
} // namespace glimmerdeck::ui::test
