/*
 * Drives the startup browse reader against a SQLite cache, image files on disk, a scripted Photos
 * provider and a virtual clock. Many tests save a page of members, change a file, a cache row, the
 * provider, the configuration or the time, and load the page again to see what survives. Others
 * call the folder preview, the Photos merge and the verification directly. The fixture and the
 * reader share store, provider and clock, so a change made in a test reaches the next read.
 * Results are awaited one by one, so a step is complete before the next begins.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/SQLiteCacheService.h"
#include "sources/FolderKey.h"
#include "sources/LiveStartupBrowseReader.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/processing/TestScreenshots.h"

#include "ScreenshotSourceSets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

namespace glimmerdeck::sources {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using library::ViewMode;
using Configuration = StartupPresentationSnapshot::Configuration;
using SavedPresentation = sources::StartupPresentationStoring::SavedPresentation;
using Status = platform::PhotoAuthorizationStatus;
using processing::test::idsOf;
using sources::rigs::sourceSet;

class LiveStartupBrowseReaderTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        for (const char* folder : {"shots/inner", "other", "cache"}) QDir().mkpath(path(QString::fromLatin1(folder)));
        // Photos access is granted from the start, since the look-up answers with nothing under a
        // status that does not allow reading. A test about access sets its own status.
        provider->setAuthorizationStatus(Status::authorized);
        database = std::make_shared<library::SQLiteCacheService>(path(QStringLiteral("cache/screenshot_cache.sqlite")));
        reader = std::make_unique<LiveStartupBrowseReader>(database, LiveStartupBrowseReader::liveAccessiblePhotos(provider), clock);
    }
    // A look-up that a cancelled or superseded load left on the pool ends while the provider it holds
    // can still be joined: as its last owner, the pool thread would join the provider's thread while
    // the application is going.
    void TearDown() override {
        reader.reset();
        test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
    // A real image file, listed as the library lists it now (with another creation date when given).
    ScreenshotSource shot(const char* relative, std::optional<QDateTime> created = std::nullopt) const {
        // The file has to be on disk before the asset is made from its URL, because the asset
        // carries the file's modification date and a later load compares against what was listed
        // here.
        test::writeImage(test::twoToneImage(8, 8), path(QString::fromLatin1(relative)));
        library::CustomAsset asset(url(relative));
        if (created) asset.creationDate = created;
        return asset;
    }
    // A Photos item in the store's cache, in the photo library too when it is accessible.
    ScreenshotSource cachedPhoto(const QString& identifier, QDateTime created, bool accessible = true) {
        // The cache row and the provider's item get the same identifier and date. With accessible
        // false only the row exists, as for an item that has left Photos since it was cached.
        const library::PhotosAsset asset{identifier, created, 100, 50};
        blockingWait(database->cachePhotosAssets({asset}));
        if (accessible) provider->addAsset(platform::PhotoAsset{identifier, created, 100, 50});
        return asset;
    }
    // One folder and no selected folder. Saving and loading with equal arguments gives matching
    // configurations, which a load needs before it returns any members.
    Configuration configuration(ViewMode mode = ViewMode::allScreenshots(), bool photosEnabled = true) const {
        return StartupPresentationSnapshot::makeConfiguration({url("shots")}, mode, std::nullopt, photosEnabled);
    }
    // Epoch 0 is what a store that has not been reset reports on load, so the default suits a test
    // without a reset.
    void save(const ScreenshotSourceSet& members, const Configuration& saved, quint64 epoch = 0, CancellationToken token = {}) {
        blockingWait(reader->savePresentation(members, saved, epoch, std::move(token)));
    }
    // The defaults let a load run to its end: isCurrent keeps saying yes and the token is not
    // cancelled. Either one turning makes the load throw CancellationError.
    SavedPresentation load(const Configuration& wanted, std::function<bool()> isCurrent = [] { return true; },
                           CancellationToken token = {}) {
        return blockingWait(reader->loadSavedPresentation(wanted, std::move(isCurrent), std::move(token)));
    }
    // The placeholder keeps "no preview at all" apart from a preview with an empty list, which
    // would otherwise compare equal.
    QStringList loadedIds(const Configuration& wanted) {
        const auto loaded = load(wanted);
        return loaded.assets ? idsOf(*loaded.assets) : QStringList{QStringLiteral("<none>")};
    }

    // Advancing this clock ages a saved page without any waiting.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::ScriptedPhotoAssetProvider> provider = std::make_shared<test::ScriptedPhotoAssetProvider>();
    std::shared_ptr<library::SQLiteCacheService> database;
    // Can be replaced within a test: a new reader over the same database still finds what the
    // earlier one saved.
    std::unique_ptr<LiveStartupBrowseReader> reader;
};

TEST_F(LiveStartupBrowseReaderTest, SavedPageComesBackInSavedOrderWithTheEpoch) {
    const QDateTime now = clock->wallNow();
    const ScreenshotSource a = shot("shots/a.png");
    const ScreenshotSource b = shot("shots/inner/b.png");
    const ScreenshotSource p1 = cachedPhoto(QStringLiteral("p1"), now);
    const ScreenshotSource notAccessible = cachedPhoto(QStringLiteral("p2"), now, false);
    const ScreenshotSource notCached = library::PhotosAsset{QStringLiteral("p3"), now, 1, 1};
    // Five members go in and three come back. p2 has a cache row but no item in Photos, p3 has
    // neither. The order b, p1, a follows neither name nor kind, so a load that sorted its result
    // would be noticed.
    save(sourceSet({b, p1, a, notAccessible, notCached}), configuration());

    const SavedPresentation loaded = load(configuration());
    EXPECT_EQ(loaded.epoch, 0u);
    ASSERT_TRUE(loaded.assets);
    EXPECT_EQ(idsOf(*loaded.assets), (QStringList{b.id(), p1.id(), a.id()}));
    EXPECT_EQ((*loaded.assets)[1].creationDate(), now);
    // Compares the whole asset and not just its identifier, so the listed file details must come
    // through the store unchanged.
    EXPECT_EQ(*(*loaded.assets)[0].customAsset(), *b.customAsset());

    // Without Photos in the configuration the Photos members are not looked up at all.
    save(sourceSet({p1, a}), configuration(ViewMode::allScreenshots(), false));
    // p1 is still cached and accessible here, so it is the configuration alone that leaves it out.
    EXPECT_EQ(loadedIds(configuration(ViewMode::allScreenshots(), false)), (QStringList{a.id()}));
}

TEST_F(LiveStartupBrowseReaderTest, AMemberThatChangedSinceIsDroppedAndTheRestShown) {
    const ScreenshotSource keep = shot("shots/keep.png");
    const QDateTime now = clock->wallNow();
    // make creates the member before the save and change alters it afterwards, so what was stored
    // is valid at first and outdated by the time of the load.
    const struct {
        const char* name;
        std::function<ScreenshotSource()> make;
        std::function<void(const ScreenshotSource&)> change;
    } cases[] = {
        {"file grew by a byte", [this] { return shot("shots/grew.png"); },
         [](const ScreenshotSource& s) {
             QFile file(s.id());
             // A failed ASSERT leaves only this lambda. The loop carries on, and its own
             // expectation then names the case.
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x", 1);
         }},
        {"file modified again", [this] { return shot("shots/touched.png"); },
         [](const ScreenshotSource& s) {
             QFile file(s.id());
             // ReadWrite does not truncate, so the size stays as saved and only the modification
             // date, moved ten seconds on, tells the file apart.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(s.customAsset()->contentModificationDate->addSecs(10), QFileDevice::FileModificationTime));
         }},
        {"file removed", [this] { return shot("shots/removed.png"); }, [](const ScreenshotSource& s) { QFile::remove(s.id()); }},
        {"file hidden in the library", [this] { return shot("shots/hidden.png"); },
         [this](const ScreenshotSource& s) { blockingWait(database->setAssetHidden(s.id(), true)); }},
        {"file pending deletion", [this] { return shot("shots/deleted.png"); },
         [this](const ScreenshotSource& s) { blockingWait(database->markPendingIndexDeletion(s.id())); }},
        {"photo gone from Photos", [this, now] { return cachedPhoto(QStringLiteral("gone"), now); },
         [this](const ScreenshotSource& s) { provider->removeAsset(s.photosAsset()->localIdentifier); }},
        {"photo hidden in the library", [this, now] { return cachedPhoto(QStringLiteral("hid"), now); },
         [this](const ScreenshotSource& s) { blockingWait(database->setAssetHidden(s.id(), true)); }},
    };
    // Each save replaces the page of the round before, so earlier victims play no part. The victim
    // is stored ahead of keep, which shows that a dropped first member does not end the load.
    for (const auto& c : cases) {
        const ScreenshotSource victim = c.make();
        save(sourceSet({victim, keep}), configuration());
        c.change(victim);
        EXPECT_EQ(loadedIds(configuration()), QStringList{keep.id()}) << c.name;
    }

    // With every member dropped there is no preview at all, but the epoch still comes back.
    save(sourceSet({shot("shots/last.png")}), configuration());
    QFile::remove(path(QStringLiteral("shots/last.png")));
    const SavedPresentation loaded = load(configuration());
    // The result is unset, not an empty set, so a caller can tell by the optional alone that there
    // is nothing to show.
    EXPECT_FALSE(loaded.assets);
    EXPECT_EQ(loaded.epoch, 0u);
}

TEST_F(LiveStartupBrowseReaderTest, APresentationOfAnotherConfigurationGivesOnlyTheEpoch) {
    save(sourceSet({shot("shots/a.png")}), configuration());
    // Each case departs from the saved configuration in one respect: the folder list, the selected
    // folder, the Photos switch or the view mode. One difference is enough to withhold the page.
    const struct {
        const char* name;
        Configuration wanted;
    } cases[] = {
        {"other folders", StartupPresentationSnapshot::makeConfiguration({url("shots"), url("other")}, ViewMode::allScreenshots(), std::nullopt, true)},
        {"a selected folder", StartupPresentationSnapshot::makeConfiguration({url("shots")}, ViewMode::allScreenshots(), url("shots/inner"), true)},
        {"Photos switched off", configuration(ViewMode::allScreenshots(), false)},
        {"recent view", configuration(ViewMode::recent())},
        {"Photos view", configuration(ViewMode::photosLibrary())},
    };
    for (const auto& c : cases) {
        const SavedPresentation loaded = load(c.wanted);
        EXPECT_FALSE(loaded.assets) << c.name;
        EXPECT_EQ(loaded.epoch, 0u) << c.name;
    }
    // The mismatched loads above must not have erased the page: asked for with its own
    // configuration, it is still there.
    EXPECT_TRUE(load(configuration()).assets);
}

TEST_F(LiveStartupBrowseReaderTest, ARecentPresentationDropsWhatIsNowOlderThanSevenDays) {
    const QDateTime now = clock->wallNow();
    // Dated six and eight days back, one on each side of the seven-day limit.
    const ScreenshotSource fresh = cachedPhoto(QStringLiteral("fresh"), now.addDays(-6));
    const ScreenshotSource stale = cachedPhoto(QStringLiteral("stale"), now.addDays(-8));
    save(sourceSet({fresh, stale}), configuration(ViewMode::recent()));
    EXPECT_EQ(loadedIds(configuration(ViewMode::recent())), QStringList{fresh.id()});
    // Two more days make the fresh photo eight days old as well. Nothing is saved again, so the
    // age must be judged at load time against the clock and not once when saving.
    clock->advance(std::chrono::hours(24 * 2));
    EXPECT_EQ(loadedIds(configuration(ViewMode::recent())), QStringList{QStringLiteral("<none>")});
}

TEST_F(LiveStartupBrowseReaderTest, ALoadEndsAsCancelledOnceItsLaunchIsOver) {
    const ScreenshotSource photo = cachedPhoto(QStringLiteral("p"), clock->wallNow());
    save(sourceSet({photo, shot("shots/a.png")}), configuration());
    // The page is valid and would load, so the exception can come only from isCurrent answering
    // false.
    EXPECT_THROW(load(configuration(), [] { return false; }), CancellationError);
    CancellationSource cancelled;
    cancelled.cancel();
    // The reverse case: the launch is still current, but the token is cancelled. Either signal is
    // enough.
    EXPECT_THROW(load(configuration(), [] { return true; }, cancelled.token()), CancellationError);

    // The launch ends while the Photos library is asked: the next checkpoint stops the load.
    bool current = true;
    const auto live = LiveStartupBrowseReader::liveAccessiblePhotos(provider);
    // The new reader wraps the real look-up, so Photos still answers properly and the load has no
    // other reason to fail.
    reader = std::make_unique<LiveStartupBrowseReader>(
        database, [&current, live](QStringList identifiers) {
            current = false;
            return live(std::move(identifiers));
        },
        clock);
    EXPECT_THROW(load(configuration(), [&current] { return current; }), CancellationError);
    // Shows that the look-up was entered, so the load was stopped after it had begun and not at
    // its first check.
    EXPECT_FALSE(current);
}

TEST_F(LiveStartupBrowseReaderTest, AStoredRecordThatDoesNotDecodeGivesNoPreviewAndNoError) {
    // The table must exist before the separate connection below can insert into it.
    blockingWait(database->ensureInitialized());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database->databasePath()).constData(), &db), SQLITE_OK);
    // The JSON lacks its closing brace and cannot be parsed. EXPECT is used so that the connection
    // is closed even if the insert fails.
    EXPECT_EQ(sqlite3_exec(db, "INSERT OR REPLACE INTO startup_presentation (key, data) VALUES (1, '{\"version\":1')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const SavedPresentation loaded = load(configuration());
    EXPECT_FALSE(loaded.assets);
    EXPECT_EQ(loaded.epoch, 0u);
}

TEST_F(LiveStartupBrowseReaderTest, ASaveUnderAnEpochFromBeforeADatabaseResetWritesNothing) {
    const ScreenshotSource before = shot("shots/before.png");
    const ScreenshotSource after = shot("shots/after.png");
    const ScreenshotSource stale = shot("shots/stale.png");
    save(sourceSet({before}), configuration(), 0);
    // Takes the saved page away and raises the epoch from 0 to 1, as the next load shows.
    blockingWait(database->deleteDatabaseFiles());
    const SavedPresentation reset = load(configuration());
    EXPECT_FALSE(reset.assets);
    // Has to hold before going on, as the following save relies on this epoch being the new one.
    ASSERT_EQ(reset.epoch, 1u);

    save(sourceSet({after}), configuration(), reset.epoch);
    // Still carries epoch 0 after the reset to 1. The save is passed over without an exception,
    // and the page saved under epoch 1 stays.
    save(sourceSet({stale}), configuration(), 0);
    EXPECT_EQ(loadedIds(configuration()), QStringList{after.id()});
}

TEST_F(LiveStartupBrowseReaderTest, ASaveOfNothingOrOfTooManyOrCancelledKeepsTheStoredPage) {
    const ScreenshotSource kept = shot("shots/kept.png");
    save(sourceSet({kept}), configuration());

    // An empty set is no error: the call returns normally and leaves the stored page alone.
    save(ScreenshotSourceSet(), configuration());
    ScreenshotSourceSet tooMany;
    // The identifiers p0 to p48 are all different, so the set really holds 49 members.
    for (int i = 0; i < 49; ++i) tooMany.append(library::PhotosAsset{QStringLiteral("p%1").arg(i), std::nullopt, 1, 1});
    try {
        save(tooMany, configuration());
        // Reached only when the save did not throw, which would mean the oversized page had been
        // accepted.
        ADD_FAILURE() << "saved 49 members";
    } catch (const library::SQLiteError& error) {
        EXPECT_EQ(error.code(), library::SQLiteError::Code::encodingError);
    }
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(save(sourceSet({shot("shots/other.png")}), configuration(), 0, cancelled.token()), CancellationError);

    // The empty, the oversized and the cancelled save have all been tried by now, and the first
    // page must still be whole.
    EXPECT_EQ(loadedIds(configuration()), QStringList{kept.id()});
}

TEST_F(LiveStartupBrowseReaderTest, TheFolderPartKeepsOnlyFoldersWithACompleteCount) {
    const QDateTime now = clock->wallNow();
    const ScreenshotSource counted = shot("shots/counted.png", now);
    // Dated a day later than the counted shot and listed first, so neither age nor position can be
    // why it is left out.
    const ScreenshotSource uncounted = shot("other/uncounted.png", now.addDays(1));
    const auto loadPreview = [&](CancellationToken token) {
        // The map has an entry for shots and none for other, so only the shots folder has a
        // complete count.
        return blockingWait(reader->loadPreview({url("shots"), url("other")}, sourceSet({uncounted, counted}),
                                                {{sources::folderKey(url("shots")), 1}}, {}, std::move(token)));
    };
    const StartupBrowsePreview preview = loadPreview({});
    EXPECT_EQ(idsOf(preview.assets), QStringList{counted.id()});
    // Leaving out the uncounted folder does not lower the state to partial.
    EXPECT_EQ(preview.state, StartupBrowsePreview::State::available);
    EXPECT_FALSE(preview.isSavedPresentation);

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(loadPreview(cancelled.token()), CancellationError);
}

TEST_F(LiveStartupBrowseReaderTest, MergingAddsTheNewestVisiblePhotosAndKeepsOnlyWhatIsStillValid) {
    const QDateTime now = clock->wallNow();
    const ScreenshotSource older = shot("shots/older.png", now.addDays(-2));
    const ScreenshotSource newer = shot("shots/newer.png", now.addDays(-1));
    const ScreenshotSource visible = cachedPhoto(QStringLiteral("visible"), now);
    // The hidden and the tombstoned photo are one and two seconds newer than the visible one. If
    // either slipped through, it would be among the newest rows and change the expected list.
    blockingWait(database->setAssetHidden(cachedPhoto(QStringLiteral("hidden"), now.addSecs(1)).id(), true));
    blockingWait(database->markPendingIndexDeletion(cachedPhoto(QStringLiteral("tombstoned"), now.addSecs(2)).id()));
    // The older file is put first on purpose: the merge has to sort by creation date, newest
    // first, and not append to the order it was given.
    const StartupBrowsePreview folders{sourceSet({older, newer}), StartupBrowsePreview::State::available, false};
    const auto merge = [&](bool includePhotos, CancellationToken token = {}) {
        return blockingWait(reader->mergePhotosRows(folders, includePhotos, std::move(token)));
    };

    const StartupBrowsePreview withPhotos = merge(true);
    EXPECT_EQ(idsOf(withPhotos.assets), (QStringList{visible.id(), newer.id(), older.id()}));
    EXPECT_EQ(withPhotos.state, StartupBrowsePreview::State::available);
    const StartupBrowsePreview withoutPhotos = merge(false);
    EXPECT_EQ(idsOf(withoutPhotos.assets), (QStringList{newer.id(), older.id()}));
    // Photos left out by request do not count as something dropped, so the page is not partial.
    EXPECT_EQ(withoutPhotos.state, StartupBrowsePreview::State::available);

    // A cached row whose item left Photos, and a file rewritten since it was listed: dropped, page partial.
    cachedPhoto(QStringLiteral("left"), now.addSecs(3), false);
    // The preview still holds the details of the 8 by 8 image, while the file at that path is now
    // a 16 by 16 one, so the two no longer match.
    test::writeImage(test::twoToneImage(16, 16), newer.id());
    const StartupBrowsePreview dropped = merge(true);
    // "left" would have been the newest row of all, but it has no item in Photos. Losing it and
    // the rewritten file keeps the other two in order and turns the state to partial.
    EXPECT_EQ(idsOf(dropped.assets), (QStringList{visible.id(), older.id()}));
    EXPECT_EQ(dropped.state, StartupBrowsePreview::State::partial);

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(merge(true, cancelled.token()), CancellationError);
}

TEST_F(LiveStartupBrowseReaderTest, VerificationAsksPhotosOnlyWhenToldAndFailsWithAnUnusableStore) {
    const ScreenshotSource photo = cachedPhoto(QStringLiteral("p"), clock->wallNow());
    const ScreenshotSource file = shot("shots/a.png");
    EXPECT_EQ(idsOf(blockingWait(reader->verifiedAssets(sourceSet({photo, file}), true, {}))), (QStringList{photo.id(), file.id()}));
    // Without permission to ask Photos, the photo is dropped and not passed on unchecked.
    EXPECT_EQ(idsOf(blockingWait(reader->verifiedAssets(sourceSet({photo, file}), false, {}))), QStringList{file.id()});

    auto closed = std::make_shared<library::SQLiteCacheService>(path(QStringLiteral("cache/closed.sqlite")));
    // While a reset is marked as in progress, the service refuses to be used.
    closed->setResetInProgress(true);
    LiveStartupBrowseReader unusable(closed, LiveStartupBrowseReader::liveAccessiblePhotos(provider), clock);
    // The member is a valid file and Photos is not asked, so the error comes from the store. It
    // reaches the caller as an exception, not as an empty result that would look like every member
    // having been dropped.
    EXPECT_THROW(blockingWait(unusable.verifiedAssets(sourceSet({file}), false, {})), library::SQLiteError);
}

TEST_F(LiveStartupBrowseReaderTest, PhotosAccessAnswersOnlyWhileReadingIsAllowed) {
    const QDateTime now = clock->wallNow();
    // The item stays in the provider throughout, so the differing answers below come from the
    // status alone.
    provider->addAsset(platform::PhotoAsset{QStringLiteral("here"), now, 1, 1});
    // Built once, while access is authorized, and reused for each status below. The status must
    // therefore be read at every call and not remembered from here.
    const auto accessible = LiveStartupBrowseReader::liveAccessiblePhotos(provider);
    // The second identifier was not added to the provider, so it must be absent from the answer
    // even when reading is allowed.
    const QStringList asked{QStringLiteral("here"), QStringLiteral("missing")};
    const struct {
        Status status;
        QSet<QString> expected;
    } cases[] = {
        {Status::authorized, {QStringLiteral("here")}},
        {Status::limited, {QStringLiteral("here")}},
        {Status::denied, {}},
        {Status::restricted, {}},
        {Status::notDetermined, {}},
    };
    for (const auto& c : cases) {
        provider->setAuthorizationStatus(c.status);
        EXPECT_EQ(blockingWait(accessible(asked)), c.expected) << int(c.status);
    }
}

} // namespace
} // namespace glimmerdeck::sources
