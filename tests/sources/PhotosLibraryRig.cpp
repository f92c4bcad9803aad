/*
 * Builds a Photos import stack over a real cache database in one temporary folder, driven by a
 * virtual clock. The constructor wires the services together, hands them to the screenshot library
 * and waits for the store to be initialised. Tests then seed photos or cache rows, switch Photos
 * on, launch, and compare what was cached, purged or listed. Raw SQL runs on separate connections
 * to the same database file.
 */
#include "PhotosLibraryRig.h"

#include "core/TaskHandle.h"
#include "platform/photos/PhotoAsset.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::sources::rigs {

namespace {

// Creating root/machine also creates root, where the settings file and the database go; machineRig
// is the first member, so this happens before either is made.
QString madeFolder(const QString& path) {
    QDir().mkpath(path);
    return path;
}

} // namespace

// Initialisers run in the header's member order: library tests otherProvider before provider moves
// from it, and purges is made by its own initialiser before queries and maintenance take it.
PhotosLibraryRig::PhotosLibraryRig(const QString& root, std::shared_ptr<platform::PhotoAssetProvider> otherProvider)
    : machineRig(madeFolder(root + QStringLiteral("/machine"))), clock(machineRig.clock),
      settings(std::make_shared<Settings>(root + QStringLiteral("/defaults.ini"))),
      library(otherProvider ? nullptr : std::make_shared<glimmerdeck::test::ScriptedPhotoAssetProvider>(clock)),
      provider(otherProvider ? std::move(otherProvider) : library),
      photos(std::make_shared<sources::PhotosProviderLibraryService>(
          sources::PhotosProviderLibraryService::Dependencies{provider, clock, settings, [] { return true; }})),
      databasePath(root + QStringLiteral("/cache.sqlite")),
      store(std::make_shared<library::SQLiteCacheService>(databasePath)),
      queries(std::make_shared<library::QueryService>(*store, library::QueryService::Services{purges, purges, purges})),
      maintenance(std::make_shared<library::LibraryMaintenanceService>(
          *store, library::LibraryMaintenanceService::Services{purges, purges, purges, queries})) {
    ScreenshotLibrary::Dependencies dependencies;
    dependencies.settings = settings;
    dependencies.clock = clock;
    dependencies.photosLibrary = photos;
    dependencies.persistence = store;
    dependencies.photosChangeObserver = provider;
    dependencies.watchPhotosFolder = [this] {
        auto watch = std::make_shared<int>(0);
        // A weak pointer is kept, so a test can see when the library has let go of the watch.
        photosFolderWatch = watch;
        ++photosFolderWatches;
        return std::shared_ptr<void>(std::move(watch));
    };
    dependencies.maintenance = maintenance;
    dependencies.launchTiming = launchTiming;
    screenshotLibrary = std::make_unique<ScreenshotLibrary>(&machineRig.machine, std::move(dependencies));
    blockingWait(store->ensureInitialized());
}

PhotosLibraryRig::~PhotosLibraryRig() {
    // The library's tasks end at their liveness checks once it is gone.
    screenshotLibrary.reset();
    processing::test::runMainThreadTurns();
    // Virtual time stands still unless advanced, so a task asleep on the clock needs this minute
    // to wake, while the store and the other members still exist.
    clock->advance(std::chrono::minutes(1));
    glimmerdeck::test::drainBackgroundWork();
}

library::ScreenshotSource PhotosLibraryRig::photoTakenDaysAgo(const QString& localIdentifier, int days) const {
    library::PhotosAsset asset;
    asset.localIdentifier = localIdentifier;
    // Half a day off the window edges, whatever the time zone.
    asset.creationDate = clock->wallNow().addDays(-days).addSecs(-12 * 3600);
    asset.pixelWidth = 1920;
    asset.pixelHeight = 1080;
    return library::ScreenshotSource(asset);
}

// Needs the scripted library: with a provider passed to the constructor, library is null.
library::ScreenshotSource PhotosLibraryRig::addToLibrary(const QString& localIdentifier, int days) {
    const library::ScreenshotSource screenshot = photoTakenDaysAgo(localIdentifier, days);
    const library::PhotosAsset& photo = *screenshot.photosAsset();
    platform::PhotoAsset item;
    item.localIdentifier = photo.localIdentifier;
    item.creationDate = photo.creationDate;
    item.pixelWidth = photo.pixelWidth;
    item.pixelHeight = photo.pixelHeight;
    library->addAsset(item);
    return screenshot;
}

void PhotosLibraryRig::cacheRows(const std::vector<library::ScreenshotSource>& screenshots) {
    QList<library::PhotosAsset> rows;
    for (const auto& screenshot : screenshots) rows.append(*screenshot.photosAsset());
    blockingWait(store->cachePhotosAssets(rows));
}

QStringList PhotosLibraryRig::cachedIdentifiers() {
    QStringList identifiers;
    for (const library::PhotosAsset& row : blockingWait(store->loadCachedPhotosAssets())) identifiers << row.localIdentifier;
    identifiers.sort();
    return identifiers;
}

QStringList PhotosLibraryRig::tombstones() const {
    QStringList ids;
    sqlite3* db = nullptr;
    // Read-only, so a missing file is not created. A failed open or prepare gives an empty list,
    // just like a table without rows.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT asset_id FROM pending_index_deletions", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        // Finalising a null statement does nothing, so a failed prepare needs no branch. SQLite
        // usually hands out a handle even when opening fails, hence the unconditional close.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    ids.sort();
    return ids;
}

void PhotosLibraryRig::execute(const QByteArray& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    // A failed statement is reported without leaving the function, so the message is still freed
    // and the connection closed.
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

void PhotosLibraryRig::switchPhotosOn() {
    // The setting comes first, because the status check reads it.
    photos->setEnabled(true);
    screenshotLibrary->checkPhotosLibraryStatus();
}

bool PhotosLibraryRig::launchPhotos() {
    blockingWait(screenshotLibrary->startPhotosAtLaunch(coordinator(), &machineRig.machine));
    return importTaskEnded();
}

bool PhotosLibraryRig::importTaskEnded() {
    // A missing fetch task counts as ended, so a launch that starts no import does not wait for
    // one.
    return processing::test::pumpUntil([this] { return !coordinator().fetchTask || coordinator().fetchTask->isFinished(); });
}

QStringList PhotosLibraryRig::assetIds() const {
    QStringList ids;
    for (const library::ScreenshotSource& asset : screenshotLibrary->assets()) ids << asset.id();
    return ids;
}

} // namespace glimmerdeck::sources::rigs
