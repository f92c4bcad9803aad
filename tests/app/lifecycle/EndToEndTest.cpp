#include "app/lifecycle/LaunchArguments.h"
#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "core/Settings.h"
#include "library/SQLiteCacheService.h"
#include "logging/AppVersion.h"
#include "support/AppCacheDatabase.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"
#include "support/FakeModelHub.h"
#include "support/FileDamage.h"
#include "support/PublishedModels.h"
#include "support/SmallFileSystem.h"
#include "support/TempRoot.h"
#include "support/TextImageFixtures.h"
#include "support/TimeAllowance.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/EmbeddingRecordIds.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AppCacheDatabase;
using test::AppHome;
using test::AppProcess;
using test::AssistantSession;
using test::PublishedModels;

// Generous for a sanitizer build on a shared machine (a healthy run takes a fraction of each), yet two
// launches with their indexing stay within the test runner's 900 s per test.
constexpr auto kServerReachable = 60s;
constexpr auto kIndexing = 300s;
// The app's clean-up limit at quit, and the margin a signal and a process exit take on an idle release build.
constexpr auto kQuitLimit = 3s;
constexpr auto kQuitMargin = 1s;
// Busy full-size screens each take long enough that the status polls (one per statusPollInterval) see
// indexing in flight; sixteen leave several polls' worth of it.
const AppHome::Options kInFlightHome{.screenshotCount = 16, .screenshotSize = {1920, 1080}, .busyScreens = true};

// `use` of the app's vector store in `home`, opened as the app opens it; what `use` returns.
template <typename Use> auto withVectorStore(const AppHome& home, Use use) {
    library::SQLiteCacheService cache(home.cacheDatabase());
    blockingWait(cache.ensureInitialized());
    ChromaEmbeddingStore::Dependencies dependencies;
    dependencies.persistentPath = home.vectorStoreFolder();
    dependencies.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(cache);
    dependencies.prepareFolder = [](const QString& folder) { QDir().mkpath(folder); };
    ChromaEmbeddingStore store(std::move(dependencies));
    return use(store);
}

// The assets that have a text vector in the app's vector store, read through the store itself.
QSet<QString> textVectorIDs(const AppHome& home) {
    return withVectorStore(home, [](ChromaEmbeddingStore& store) {
        const EmbeddingCatalogSnapshot snapshot = blockingWait(store.existingIDs());
        EXPECT_TRUE(snapshot.isAvailable) << "the vector store did not open";
        return snapshot.ids;
    });
}

// Removes the visual vectors of `ids` from the app's vector store, through the store itself.
void dropVisualVectors(const AppHome& home, const QStringList& ids) {
    withVectorStore(home, [&ids](ChromaEmbeddingStore& store) {
        for (const QString& id : ids) EXPECT_TRUE(blockingWait(store.deleteVisualEmbedding(id))) << id.toStdString();
        blockingWait(store.flush());
    });
}

// The assets that have SigLIP 2 tile vectors in the app's vector store, read through the store itself.
QSet<QString> visualVectorIDs(const AppHome& home) {
    return withVectorStore(home, [](ChromaEmbeddingStore& store) { return blockingWait(store.existingVisualEmbeddingIDs()).ids; });
}

QSet<QString> keysOf(const std::map<QString, double>& rows) {
    QSet<QString> keys;
    for (const auto& [key, unused] : rows) keys.insert(key);
    return keys;
}

std::string listed(const QSet<QString>& ids) { return QStringList(ids.values()).join(QStringLiteral(", ")).toStdString(); }

// Whether the status names the search kind as not ready yet.
bool saysNotReady(const json& status, const char* kind) {
    const std::string text = status.dump();
    return text.find(std::string(kind) + " search is not ready") != std::string::npos;
}

// The real app in a home of its own, answering an assistant through the real bridge.
class EndToEndTest : public test::TempRootTest {
protected:
    void TearDown() override {
        if (HasFailure()) {
            if (app) std::cerr << "--- app output (last 6000 characters)\n" << app->output().right(6000).toStdString() << '\n';
            if (session) std::cerr << "--- bridge log\n" << session->bridgeLog() << '\n';
        }
        session.reset();
        app.reset();
        TempRootTest::TearDown();
    }

    void makeHome(AppHome::Options options) { home.emplace(path(QStringLiteral("e2e")), options); }

    // Starts the app with `arguments` and connects an assistant to it.
    void launch(const QStringList& arguments = {}) {
        session.reset();
        app.emplace(*home, arguments);
        session.emplace(*home, *app, kServerReachable);
        const json server = session->initialize(kServerReachable);
        EXPECT_EQ(server.value("protocolVersion", ""), "2025-06-18") << server.dump();
        EXPECT_TRUE(server.contains("capabilities")) << server.dump();
        EXPECT_EQ(server["serverInfo"].value("version", ""), bundleShortVersionString().value_or(QString()).toStdString())
            << server.dump();
    }

    long long screenshotCount() const { return static_cast<long long>(home->screenshots().size()); }

    json status() { return session->callTool("glimmerdeck_status", json::object(), 60s); }

    // Polls the status until `count` screenshots are loaded and all processed and `also` holds; at the
    // deadline, a failure with the last status.
    testing::AssertionResult idleAt(long long count, const char* what, const std::function<bool()>& also = [] { return true; }) {
        const auto end = std::chrono::steady_clock::now() + kIndexing;
        json last;
        while (std::chrono::steady_clock::now() < end) {
            last = status();
            if (last.value("totalLoadedCount", -1LL) == count && test::isIdleStatus(last, count) && also()) {
                return testing::AssertionSuccess();
            }
            QThread::msleep(test::statusPollInterval.count()); // another process's progress: nothing to wait on but time
        }
        return testing::AssertionFailure() << what << "; last status: " << last.dump();
    }

    // Polls the app's database until it has marked some screenshots processed but not all; fails when
    // indexing ends first. The database, not the status tool: the server answers a connection every two
    // seconds at most, in which a machine with cores to spare indexes the lot.
    void waitForWorkInFlight() {
        const auto end = std::chrono::steady_clock::now() + kIndexing;
        std::size_t marked = 0;
        while (std::chrono::steady_clock::now() < end) {
            try {
                marked = AppCacheDatabase(home->cacheDatabase()).markers().size();
            } catch (const std::exception&) {
                marked = 0; // not made yet, or its tables are still being made
            }
            if (marked >= 2 && qsizetype(marked) < screenshotCount()) return;
            if (qsizetype(marked) >= screenshotCount()) break;
            QThread::msleep(20); // another process's progress: nothing to wait on but time
        }
        ADD_FAILURE() << "never caught the app with work in flight; " << marked << " of " << screenshotCount() << " marked";
    }

    // SIGTERM: the app leaves with status 0 within its clean-up limit.
    void quitAndExpectCleanExit() {
        QElapsedTimer timer;
        timer.start();
        app->signal(SIGTERM);
        EXPECT_EQ(app->waitForExit(30s), 0);
        EXPECT_LE(timer.elapsed(), (kQuitLimit + test::timeAllowance(kQuitMargin)).count());
        session.reset();
    }

    // Runs the app until every screenshot is processed, then quits it.
    void indexToIdleAndQuit() {
        launch();
        const std::optional<json> last = test::pollStatusUntilIdle(*session, screenshotCount(), kIndexing);
        ASSERT_TRUE(last && test::isIdleStatus(*last, screenshotCount())) << (last ? last->dump() : "no status");
        EXPECT_EQ(last->value("totalLoadedCount", 0LL), screenshotCount()) << last->dump();
        quitAndExpectCleanExit();
    }

    // Every screenshot is marked processed, and every marked one has its text vector.
    void expectEveryScreenshotIndexed() {
        const QSet<QString> marked = keysOf(AppCacheDatabase(home->cacheDatabase()).markers());
        EXPECT_EQ(marked.size(), screenshotCount()) << listed(marked);
        const QSet<QString> vectors = textVectorIDs(*home);
        EXPECT_TRUE(vectors.contains(marked)) << "marked without a vector: " << listed(marked - vectors);
    }

    std::optional<AppHome> home;
    std::optional<AppProcess> app;
    std::optional<AssistantSession> session;
};

// The app runs in the generated home as far as its launch goes: it points its support log into the home
// (not into the test's own), takes its single-instance socket there, keeps the settings it was given, and
// SIGTERM ends it cleanly.
TEST_F(EndToEndTest, LaunchesInTheGeneratedHomeAndLeavesCleanlyOnSigterm) {
    makeHome({.screenshotCount = 3});
    app.emplace(*home);
    const QByteArray logFolder = (home->home() + QStringLiteral("/.local/state/Glimmerdeck/Logs/")).toUtf8();
    const QString socket = home->folder() + QStringLiteral("/run/glimmerdeck/instance.sock");
    const auto launched = [&] {
        QFile settings(home->settingsFile());
        return QFile::exists(socket) && settings.open(QIODevice::ReadOnly) && settings.readAll().contains(logFolder);
    };
    const auto end = std::chrono::steady_clock::now() + kServerReachable;
    while (!launched() && app->isRunning() && std::chrono::steady_clock::now() < end)
        QThread::msleep(50); // another process's progress: nothing to wait on but time
    ASSERT_TRUE(launched()) << "the app did not finish its launch in the home";
    quitAndExpectCleanExit();
    EXPECT_FALSE(QFile::exists(paths().configHome() + QStringLiteral("/qvx/Glimmerdeck.ini")))
        << "the app wrote into the test's own settings";
    Settings settings(home->settingsFile());
    EXPECT_EQ(settings.boolValue(QStringLiteral("hasCompletedOnboarding")), true);
    EXPECT_TRUE(settings.dataValue(QStringLiteral("trustedClients")).value_or(QByteArray()).contains(AppHome::trustedClientName.toUtf8()));
}

// A first launch indexes the screenshots folder; an assistant sees the library become idle and finds a
// screenshot by a phrase of its text; SIGTERM then ends the app cleanly.
TEST_F(EndToEndTest, IndexesTheScreenshotsFolderAndFindsAScreenshotByItsText) {
    makeHome({});
    launch();
    const std::optional<json> last = test::pollStatusUntilIdle(*session, screenshotCount(), kIndexing);
    ASSERT_TRUE(last && test::isIdleStatus(*last, screenshotCount())) << (last ? last->dump() : "no status");
    EXPECT_EQ(last->value("totalLoadedCount", 0LL), screenshotCount()) << last->dump();
    EXPECT_EQ(last->value("notFullyIndexedCount", -1LL), 0) << last->dump();

    // The generated models' vectors carry no meaning, so the text route is the one that can rank.
    for (const std::size_t index : {std::size_t(0), std::size_t(17), home->screenshots().size() - 1}) {
        const test::HomeScreenshot& wanted = home->screenshots()[index];
        const json found = session->callTool(
            "screenshots_search", {{"query", wanted.phrase.toStdString()}, {"searchType", "ocr"}, {"limit", 5}}, 60s);
        ASSERT_TRUE(found.contains("results") && !found["results"].empty()) << wanted.phrase.toStdString() << ": " << found.dump();
        // A screenshot is named by its file, in the photo library (the screenshots folder here) as in a watched folder.
        EXPECT_EQ(wanted.fileName, QString::fromStdString(found["results"][0].value("filename", "")))
            << wanted.phrase.toStdString() << ": " << found.dump();
    }
    quitAndExpectCleanExit();
}

// SIGTERM while screenshots are being processed: a clean exit within the limit, every marker written has
// its recognised text (the vectors of a model still loading follow later), and the next launch finishes
// the rest.
TEST_F(EndToEndTest, QuitWithWorkInFlightLosesNothingAndTheNextLaunchFinishes) {
    makeHome(kInFlightHome);
    launch();
    waitForWorkInFlight();
    quitAndExpectCleanExit();

    const AppCacheDatabase database(home->cacheDatabase());
    const QSet<QString> marked = keysOf(database.markers());
    EXPECT_LT(qsizetype(marked.size()), screenshotCount()) << "nothing was left for the next launch";
    const QSet<QString> texts = keysOf(database.texts());
    EXPECT_TRUE(texts.contains(marked)) << "marked without its text: " << listed(marked - texts);

    indexToIdleAndQuit();
    expectEveryScreenshotIndexed();
}

// SIGKILL in the middle of indexing: the database stays sound, and the next launch resumes without
// redoing the screenshots already marked processed.
TEST_F(EndToEndTest, KilledMidIndexingResumesWithoutRedoingMarkedScreenshots) {
    makeHome(kInFlightHome);
    launch();
    waitForWorkInFlight();
    app->signal(SIGKILL);
    EXPECT_EQ(app->waitForExit(30s), 128 + SIGKILL);
    session.reset();

    std::map<QString, double> markedBefore;
    std::map<QString, double> textsBefore;
    {
        const AppCacheDatabase database(home->cacheDatabase());
        EXPECT_EQ(database.integrityCheck(), QStringLiteral("ok"));
        markedBefore = database.markers();
        textsBefore = database.texts();
    }
    ASSERT_FALSE(markedBefore.empty()) << "the kill came before any screenshot was marked";
    EXPECT_LT(qsizetype(markedBefore.size()), screenshotCount());

    indexToIdleAndQuit();
    const AppCacheDatabase database(home->cacheDatabase());
    EXPECT_EQ(database.integrityCheck(), QStringLiteral("ok"));
    const auto markedAfter = database.markers();
    const auto textsAfter = database.texts();
    for (const auto& [assetID, writtenAt] : markedBefore) {
        ASSERT_TRUE(markedAfter.contains(assetID)) << assetID.toStdString();
        EXPECT_EQ(markedAfter.at(assetID), writtenAt) << "marker rewritten: " << assetID.toStdString();
        if (textsBefore.contains(assetID) && textsAfter.contains(assetID)) {
            EXPECT_EQ(textsAfter.at(assetID), textsBefore.at(assetID)) << "text recognised again: " << assetID.toStdString();
        }
    }
    expectEveryScreenshotIndexed();
}


// A screenshot written outside the home's generated set: its file name, its phrase, and the file.
struct LooseScreenshot {
    QString fileName;
    QString phrase;
    QDateTime takenAt;
};

// Three words no other loose screenshot of a test shows, for up to 324 of them, nor a screenshot of the
// generated home (its phrases end in "checklist").
QString loosePhrase(int index) {
    static const char* const adjectives[] = {"amber", "brisk",  "copper", "dusty", "eager", "frosty",
                                             "golden", "hollow", "ivory",  "jolly", "lunar", "misty"};
    static const char* const nouns[] = {"falcon", "harbor", "lantern", "meadow", "orchard", "pebble", "quartz", "river", "saddle"};
    static const char* const kinds[] = {"journal", "ledger", "almanac"};
    const auto i = std::size_t(index);
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(adjectives[i % 12]), QLatin1String(nouns[i / 12 % 9]),
                                          QLatin1String(kinds[i / 108]));
}

// Draws screenshot `index` of a test into `folder`, dated in the past like the desktop's own.
LooseScreenshot writeLooseScreenshot(const QString& folder, int index, const QString& phrase) {
    // One day for the whole run: a screenshot drawn again after midnight keeps its name.
    static const QDate yesterday = QDate::currentDate().addDays(-1);
    const QDateTime takenAt(yesterday, QTime(9, 0).addSecs(20 * index));
    LooseScreenshot screenshot{QStringLiteral("Screenshot from ") +
                                   QLocale(QStringLiteral("en_US_POSIX")).toString(takenAt, QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                                   QStringLiteral(".png"),
                               phrase, takenAt};
    QString title = phrase;
    title[0] = title[0].toUpper();
    fixtures::TextImage drawn =
        fixtures::renderLines({title, QStringLiteral("Reference number %1").arg(5200 + 7 * index)}, {960, 540});
    drawn.image.setText(QStringLiteral("Creation Time"), takenAt.toString(Qt::ISODate));
    const QString path = folder + QLatin1Char('/') + screenshot.fileName;
    EXPECT_TRUE(drawn.image.save(path, "PNG")) << path.toStdString();
    return screenshot;
}

// The file names of the screenshots that a strict text search for `phrase` finds.
QStringList foundBy(AssistantSession& session, const QString& phrase) {
    const json found = session.callTool("screenshots_search", {{"query", phrase.toStdString()}, {"searchType", "ocr"}, {"limit", 5}}, 60s);
    QStringList names;
    for (const json& result : found.value("results", json::array())) names.append(QString::fromStdString(result.value("filename", "")));
    return names;
}

// The library follows its folders while the app runs, from folders empty at launch: screenshots copied
// into the screenshots folder one at a time, a burst moved into a watched folder, a file renamed, one
// deleted, and the watched folder moved away and back. The assistant sees each step without a restart.
TEST_F(EndToEndTest, TheLibraryFollowsItsFoldersWhileTheAppRuns) {
    makeHome({.screenshotCount = 0, .watchedFolders = {QStringLiteral("Documents/Captures")}, .debugLog = true});
    const QString screenshots = home->screenshotsFolder();
    const QString captures = home->home() + QStringLiteral("/Documents/Captures");
    const QString staging = home->home() + QStringLiteral("/staging"); // same file system: a rename is a move in
    ASSERT_TRUE(QDir().mkpath(staging));
    launch({LaunchArguments::backgroundSwitch}); // the window is never shown

    const auto finds = [&](const LooseScreenshot& shot) { return foundBy(*session, shot.phrase).value(0) == shot.fileName; };

    ASSERT_TRUE(idleAt(0, "an empty library"));

    std::vector<LooseScreenshot> shots;
    for (int i = 0; i < 20; ++i) {
        const LooseScreenshot shot = writeLooseScreenshot(staging, i, loosePhrase(i));
        ASSERT_TRUE(QFile::copy(staging + QLatin1Char('/') + shot.fileName, screenshots + QLatin1Char('/') + shot.fileName));
        ASSERT_TRUE(QFile::remove(staging + QLatin1Char('/') + shot.fileName));
        shots.push_back(shot);
        QThread::msleep(100); // one at a time, as a person takes them
    }
    ASSERT_TRUE(idleAt(20, "the 20 copied screenshots indexed"));
    EXPECT_TRUE(finds(shots[0]));
    EXPECT_TRUE(finds(shots[19]));

    // The watched folder's listings are logged as "listed <folder token>: <count> files": each burst of
    // events below is one listing.
    const auto listingsSince = [&](qsizetype from, const QString& token) {
        return home->supportLog().mid(from).filter(QStringLiteral("listed %1: ").arg(token)).size();
    };
    for (int i = 20; i < 220; ++i) shots.push_back(writeLooseScreenshot(staging, i, loosePhrase(i)));
    qsizetype logged = home->supportLog().size();
    for (int i = 20; i < 220; ++i)
        ASSERT_TRUE(QFile::rename(staging + QLatin1Char('/') + shots[i].fileName, captures + QLatin1Char('/') + shots[i].fileName));
    ASSERT_TRUE(idleAt(220, "the burst of 200 indexed"));
    EXPECT_TRUE(finds(shots[20]));
    EXPECT_TRUE(finds(shots[219]));
    const QStringList burstListing = home->supportLog().mid(logged).filter(QStringLiteral(": 200 files"));
    ASSERT_EQ(burstListing.size(), 1) << burstListing.join(QLatin1Char('\n')).toStdString();
    const QString capturesToken = burstListing[0].section(QStringLiteral("listed "), 1).section(QStringLiteral(": 200 files"), 0, 0);
    EXPECT_EQ(listingsSince(logged, capturesToken), 1);

    // Renamed in the screenshots folder: still one screenshot, found under its new name.
    const QString renamed = QStringLiteral("Quarterly figures.png");
    ASSERT_TRUE(QFile::rename(screenshots + QLatin1Char('/') + shots[5].fileName, screenshots + QLatin1Char('/') + renamed));
    shots[5].fileName = renamed;
    ASSERT_TRUE(idleAt(220, "the renamed screenshot listed once", [&] { return finds(shots[5]); }));

    // Deleted from the watched folder: gone from the library and from search.
    logged = home->supportLog().size();
    ASSERT_TRUE(QFile::remove(captures + QLatin1Char('/') + shots[30].fileName));
    ASSERT_TRUE(idleAt(219, "the deleted screenshot gone", [&] { return foundBy(*session, shots[30].phrase).isEmpty(); }));
    EXPECT_EQ(listingsSince(logged, capturesToken), 1);

    // Edited in place with new text: found by its new text only.
    logged = home->supportLog().size();
    const LooseScreenshot edited = writeLooseScreenshot(captures, 40, loosePhrase(300)); // same file name
    const QString oldPhrase = shots[40].phrase;
    ASSERT_TRUE(idleAt(219, "the edited screenshot indexed again", [&] {
        return finds(edited) && !foundBy(*session, oldPhrase).contains(edited.fileName);
    }));
    EXPECT_EQ(listingsSince(logged, capturesToken), 1);

    // The watched folder moved away, then back: its screenshots leave, then return.
    ASSERT_TRUE(QDir().rename(captures, captures + QStringLiteral(" (moved)")));
    ASSERT_TRUE(idleAt(20, "the moved folder's screenshots gone"));
    ASSERT_TRUE(QDir().rename(captures + QStringLiteral(" (moved)"), captures));
    ASSERT_TRUE(idleAt(219, "the folder's screenshots back", [&] { return finds(shots[219]); }));

    quitAndExpectCleanExit();
    const QStringList log = home->supportLog();
    EXPECT_EQ(log.filter(QStringLiteral("Started in the background")).size(), 1);
    EXPECT_TRUE(log.filter(QStringLiteral("Presenting the main window")).isEmpty());
}

// The Desktop and the screenshots folder away at launch (a home not mounted, folders renamed for a
// while): both stay sources, their settings and index rows untouched, and once back they are listed and
// followed again without a restart.
TEST_F(EndToEndTest, TheDesktopAndTheScreenshotsFolderAwayAtLaunchAreKeptAndResumeOnceBack) {
    makeHome({.screenshotCount = 3, .desktopScreenshotCount = 2, .desktopWatched = true});
    indexToIdleAndQuit();
    const std::map<QString, double> textsBefore = AppCacheDatabase(home->cacheDatabase()).texts();
    const std::map<QString, double> markersBefore = AppCacheDatabase(home->cacheDatabase()).markers();
    ASSERT_EQ(qsizetype(textsBefore.size()), screenshotCount());
    // The Desktop's bookmark and path, and whether the photo library is switched on.
    const auto sourceSettings = [&] {
        const Settings settings(home->settingsFile());
        const std::optional<bool> photos = settings.boolValue(QStringLiteral("PhotosLibraryEnabled"));
        return QStringList{QString::fromUtf8(settings.dataValue(QStringLiteral("DesktopFolderBookmark")).value_or(QByteArray())),
                           settings.stringValue(QStringLiteral("DesktopFolderPath")).value_or(QString()),
                           photos ? QVariant(*photos).toString() : QString()};
    };
    const QStringList settingsBefore = sourceSettings();
    ASSERT_FALSE(settingsBefore.contains(QString())) << settingsBefore.join(QLatin1Char(' ')).toStdString();

    const QString desktop = home->desktopFolder();
    const QString screenshots = home->screenshotsFolder();
    ASSERT_TRUE(QDir().rename(desktop, desktop + QStringLiteral(" (away)")));
    ASSERT_TRUE(QDir().rename(screenshots, screenshots + QStringLiteral(" (away)")));
    launch({LaunchArguments::backgroundSwitch});
    ASSERT_TRUE(idleAt(0, "nothing listed while both are away"));
    // A clean-up of a source taken for gone would have run by the status after next.
    ASSERT_TRUE(idleAt(0, "still nothing listed"));
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).texts(), textsBefore);
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).markers(), markersBefore);
    EXPECT_EQ(sourceSettings(), settingsBefore);

    ASSERT_TRUE(QDir().rename(desktop + QStringLiteral(" (away)"), desktop));
    ASSERT_TRUE(QDir().rename(screenshots + QStringLiteral(" (away)"), screenshots));
    const auto finds = [&](const QString& phrase, const QString& fileName) { return foundBy(*session, phrase).value(0) == fileName; };
    const test::HomeScreenshot& inScreenshots = home->screenshots().front();
    const test::HomeScreenshot& onDesktop = home->screenshots().back();
    ASSERT_TRUE(idleAt(screenshotCount(), "both sources back", [&] {
        return finds(inScreenshots.phrase, inScreenshots.fileName) && finds(onDesktop.phrase, onDesktop.fileName);
    }));

    // Phrases that share no two words with the home's own ("amber falcon checklist", …).
    const LooseScreenshot newOnDesktop = writeLooseScreenshot(desktop, 0, loosePhrase(121));
    const LooseScreenshot newInScreenshots = writeLooseScreenshot(screenshots, 1, loosePhrase(300));
    ASSERT_TRUE(idleAt(screenshotCount() + 2, "the screenshots taken since indexed"));
    for (const LooseScreenshot* shot : {&newOnDesktop, &newInScreenshots}) {
        const QStringList found = foundBy(*session, shot->phrase);
        EXPECT_EQ(found.value(0), shot->fileName) << shot->phrase.toStdString() << ": " << found.join(QStringLiteral(", ")).toStdString();
    }
    quitAndExpectCleanExit();

    // Nothing recognised again, and the sources as they were.
    const std::map<QString, double> textsAfter = AppCacheDatabase(home->cacheDatabase()).texts();
    EXPECT_EQ(qsizetype(textsAfter.size()), screenshotCount() + 2);
    for (const auto& [assetID, recognisedAt] : textsBefore) {
        ASSERT_TRUE(textsAfter.contains(assetID)) << assetID.toStdString();
        EXPECT_EQ(textsAfter.at(assetID), recognisedAt) << "text recognised again: " << assetID.toStdString();
    }
    EXPECT_EQ(sourceSettings(), settingsBefore);
}

// A first run with no models: the screenshots are searchable by their text at once while the status
// says that search by meaning is not ready; the models then come from the hub (the text model's
// transfer cut once and resumed, its next copy corrupt and fetched again), every screenshot gets its
// vectors without its text being recognised again, and a search by meaning answers.
TEST_F(EndToEndTest, AFirstRunSearchesByTextAtOnceThenFetchesTheModelsAndFillsInTheVectors) {
    test::FakeModelHub hub;
    const PublishedModels published(hub, path(QStringLiteral("published")));
    makeHome({.screenshotCount = 4, .installModels = false, .modelHubOrigin = hub.baseUrl(), .modelManifest = published.manifest});
    // The first answer holds after a few kilobytes until the text route has been seen to work, then
    // ends early.
    hub.stall(PublishedModels::textFile, 4096);
    hub.cutAfter(PublishedModels::textFile, published.textSize / 2);
    launch();

    std::optional<json> last = test::pollStatusUntilIdle(*session, screenshotCount(), kIndexing);
    ASSERT_TRUE(last && test::isIdleStatus(*last, screenshotCount())) << (last ? last->dump() : "no status");
    EXPECT_TRUE(saysNotReady(*last, "Semantic")) << last->dump();
    for (const test::HomeScreenshot& wanted : home->screenshots()) {
        const json found = session->callTool(
            "screenshots_search", {{"query", wanted.phrase.toStdString()}, {"searchType", "ocr"}, {"limit", 5}}, 60s);
        ASSERT_TRUE(found.contains("results") && !found["results"].empty()) << found.dump();
        EXPECT_EQ(wanted.fileName, QString::fromStdString(found["results"][0].value("filename", ""))) << found.dump();
    }
    const auto recognised = AppCacheDatabase(home->cacheDatabase()).texts();
    EXPECT_EQ(qsizetype(recognised.size()), screenshotCount());
    EXPECT_TRUE(textVectorIDs(*home).isEmpty());

    ASSERT_TRUE(hub.waitForStall(kServerReachable));
    hub.corrupt(PublishedModels::textFile);
    hub.resume();
    const auto deadline = std::chrono::steady_clock::now() + kIndexing;
    do {
        QThread::msleep(test::statusPollInterval.count()); // another process's progress: nothing to wait on but time
        last = status();
    } while ((saysNotReady(*last, "Semantic") || saysNotReady(*last, "Visual") ||
              textVectorIDs(*home).size() < screenshotCount()) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(saysNotReady(*last, "Semantic")) << last->dump();
    EXPECT_FALSE(saysNotReady(*last, "Visual")) << last->dump();

    // Cut, resumed from where it stopped, corrupt and discarded, fetched whole.
    QStringList textRanges;
    for (const auto& request : hub.requests())
        if (request.target.endsWith(PublishedModels::textFile.toUtf8())) textRanges << QString::fromLatin1(request.range);
    ASSERT_EQ(textRanges.size(), 3) << textRanges.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(textRanges[0].isEmpty() && textRanges[2].isEmpty()) << textRanges.join(QLatin1Char(' ')).toStdString();
    // Resumed where the bytes that reached the app end: the cut, or a little before it (the client may
    // drop what it had buffered when the connection broke).
    ASSERT_TRUE(textRanges[1].startsWith(QLatin1String("bytes=")) && textRanges[1].endsWith(QLatin1Char('-')));
    const qint64 resumedAt = textRanges[1].mid(6).chopped(1).toLongLong();
    EXPECT_GT(resumedAt, 0);
    EXPECT_LE(resumedAt, published.textSize / 2);
    EXPECT_EQ(textVectorIDs(*home).size(), screenshotCount());
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).texts(), recognised) << "text recognised again";
    EXPECT_TRUE(QFileInfo::exists(home->dataFolder() + QStringLiteral("/Models/SigLIP2/Tokenizer/tokenizer.gguf")));
    EXPECT_FALSE(QFileInfo::exists(home->dataFolder() + QStringLiteral("/Models/SigLIP2.download")));

    // The generated model's vectors carry no meaning: the semantic route answers, and the screenshot
    // whose words the query has is among its hits.
    const test::HomeScreenshot& wanted = home->screenshots().front();
    const json found = session->callTool(
        "screenshots_search", {{"query", wanted.phrase.toStdString()}, {"searchType", "semantic"}, {"limit", 5}}, 60s);
    ASSERT_TRUE(found.contains("results") && !found["results"].empty()) << found.dump();
    QStringList names;
    for (const auto& result : found["results"]) names << QString::fromStdString(result.value("filename", ""));
    EXPECT_TRUE(names.contains(wanted.fileName)) << found.dump();
    quitAndExpectCleanExit();
}

// The bytes the files below `folder` take.
qint64 bytesBelow(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) bytes += QFileInfo(it.next()).size();
    return bytes;
}

// The disk that holds the app's data fills up while screenshots arrive: the status line says so, the
// log blames no image, and once there is room again the new screenshots are indexed without a restart
// and the status has no warning left.
// A real file system of a few megabytes (the app's own writes meet ENOSPC and SQLITE_FULL where they
// would on a full disk), mounted over the data folder only: the screenshots stay where they are.
TEST_F(EndToEndTest, AFullDiskIsSaidAndIndexingGoesOnOnceThereIsRoomAgain) {
    makeHome({.screenshotCount = 3, .debugLog = true});
    QString reason;
    std::optional<test::SmallFileSystem> disk =
        test::SmallFileSystem::mount(home->dataFolder(), bytesBelow(home->dataFolder()) + 16 * 1024 * 1024, &reason);
    if (!disk) GTEST_SKIP() << "no small file system can be made here: " << reason.toStdString();
    launch({LaunchArguments::backgroundSwitch});
    ASSERT_TRUE(idleAt(3, "the first screenshots indexed"));

    disk->keepFull();
    ASSERT_LT(disk->availableBytes(), 64 * 1024);
    const qsizetype logged = home->supportLog().size();
    std::vector<LooseScreenshot> later;
    for (int i = 0; i < 3; ++i) later.push_back(writeLooseScreenshot(home->screenshotsFolder(), i, loosePhrase(i)));
    // The status line's word, from the app's log: a store may still find room in space it holds
    // already (a database's free pages), so the word can be short-lived, shorter than a status poll.
    const auto end = std::chrono::steady_clock::now() + kIndexing;
    QStringList whileFull;
    while (whileFull.filter(QStringLiteral("Status: The disk is full; indexing is paused")).isEmpty() &&
           std::chrono::steady_clock::now() < end) {
        QThread::msleep(200); // another process's progress: nothing to wait on but time
        whileFull = home->supportLog().mid(logged);
    }
    const std::string told = whileFull.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(whileFull.filter(QStringLiteral("Status: The disk is full; indexing is paused")).isEmpty()) << told;
    EXPECT_EQ(whileFull.filter(QStringLiteral("StateMachine: Indexing is paused: the disk is full")).size(), 1) << told;
    EXPECT_TRUE(whileFull.filter(QStringLiteral("Failed to load image")).isEmpty()) << told;
    EXPECT_TRUE(whileFull.filter(QStringLiteral("could not be loaded")).isEmpty()) << told;

    disk->free();
    ASSERT_TRUE(idleAt(6, "the new screenshots indexed once there is room", [&] { return !status().contains("indexingWarning"); }));
    for (const LooseScreenshot& shot : later) {
        const QStringList found = foundBy(*session, shot.phrase);
        EXPECT_EQ(found.value(0), shot.fileName) << shot.phrase.toStdString() << ": " << found.join(QStringLiteral(", ")).toStdString();
    }
    quitAndExpectCleanExit();
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).markers().size(), 6u);
}

// Files that cannot be read as images, in the screenshots folder and in a watched folder (text under a
// screenshot's name, a screenshot cut off half-way): each is counted as failed and named in the status,
// none is "not fully indexed", and the library comes to rest with the good ones searchable.
TEST_F(EndToEndTest, FilesThatAreNoImagesAreCountedAsFailedAndTheLibraryComesToRest) {
    makeHome({.screenshotCount = 2, .watchedFolders = {QStringLiteral("Documents/Captures")}});
    const QString captures = home->home() + QStringLiteral("/Documents/Captures");
    QFile good(home->screenshots().front().path);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray png = good.readAll();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
    };
    const QStringList bad{QStringLiteral("Screenshot from 2020-01-01 10-00-00.png"), QStringLiteral("Screenshot from 2020-01-01 10-01-00.png")};
    for (const QString& folder : {home->screenshotsFolder(), captures}) {
        write(folder + QLatin1Char('/') + bad[0], "This is a note, not an image.\n");
        write(folder + QLatin1Char('/') + bad[1], png.left(png.size() / 2));
    }
    launch({LaunchArguments::backgroundSwitch});

    json last;
    const auto end = std::chrono::steady_clock::now() + kIndexing;
    do {
        QThread::msleep(test::statusPollInterval.count()); // another process's progress: nothing to wait on but time
        last = status();
    } while (!test::isIdleStatus(last, screenshotCount() + 2) && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(test::isIdleStatus(last, screenshotCount() + 2)) << last.dump();
    const long long failed = last.value("failedLoadedCount", 0LL);
    EXPECT_GE(failed, 2) << last.dump(); // each folder's cut-off screenshot at least
    EXPECT_EQ(last.value("processedLoadedCount", 0LL), screenshotCount()) << last.dump();
    EXPECT_EQ(last.value("totalLoadedCount", 0LL), screenshotCount() + failed) << last.dump();
    EXPECT_EQ(last.value("notFullyIndexedCount", -1LL), 0) << last.dump();
    EXPECT_FALSE(last.contains("searchCoverageWarning")) << last.dump();
    const json names = last.value("failedScreenshots", json::array());
    EXPECT_EQ(static_cast<long long>(names.size()), failed) << last.dump();
    for (const json& name : names) EXPECT_TRUE(bad.contains(QString::fromStdString(name.get<std::string>()))) << last.dump();
    EXPECT_EQ(foundBy(*session, home->screenshots().back().phrase).value(0), home->screenshots().back().fileName);
    quitAndExpectCleanExit();
}

// Screenshots whose names are not valid UTF-8 (a 0xFF byte, a lone continuation byte, a sequence cut
// short), in the screenshots folder, on the Desktop and in a watched folder, there at launch or arriving
// while the app runs: each is indexed from its own bytes, found by its text under its name with a
// replacement character, and keyed as it was after a restart, nothing recognised again.
TEST_F(EndToEndTest, NamesThatAreNotValidUtf8AreIndexedByTheirBytesAndKeyedStablyAcrossARestart) {
    makeHome({.screenshotCount = 1, .desktopWatched = true, .watchedFolders = {QStringLiteral("Documents/Captures")}});
    const QString captures = home->home() + QStringLiteral("/Documents/Captures");
    const QString folders[] = {home->screenshotsFolder(), home->desktopFolder(), captures};
    const QString replacement = QString::fromUtf8("\xEF\xBF\xBD");
    struct Written {
        QByteArray path;
        QString phrase;
        QString shownName;
    };
    std::vector<Written> written;
    // Draws screenshot `index` under a valid name, then gives it `name`'s bytes.
    const auto write = [&](const QString& folder, int index, const QByteArray& name, const QString& shownName) {
        const LooseScreenshot shot = writeLooseScreenshot(folder, index, loosePhrase(200 + index * 13));
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        ASSERT_EQ(::rename(QFile::encodeName(folder + QLatin1Char('/') + shot.fileName).constData(), path.constData()), 0);
        written.push_back({path, shot.phrase, shownName});
    };
    int index = 0;
    for (const QString& folder : folders) {
        write(folder, index++, "Screenshot \xFF from the lab.png", QStringLiteral("Screenshot %1 from the lab.png").arg(replacement));
        write(folder, index++, "Screenshot \x80 from the lab.png", QStringLiteral("Screenshot %1 from the lab.png").arg(replacement));
    }
    const auto everyOneFound = [&] {
        for (const Written& shot : written) {
            if (!foundBy(*session, shot.phrase).contains(shot.shownName)) return false;
        }
        return true;
    };
    long long total = screenshotCount() + qsizetype(written.size());
    launch({LaunchArguments::backgroundSwitch});
    ASSERT_TRUE(idleAt(total, "the screenshots with byte names indexed", everyOneFound));
    const json last = status();
    EXPECT_EQ(last.value("processedLoadedCount", 0LL), total) << last.dump();
    EXPECT_EQ(last.value("failedLoadedCount", 0LL), 0) << last.dump();

    // Arriving while the app runs: the folders' watches list them by their bytes too.
    for (const QString& folder : folders)
        write(folder, index++, "Screenshot \xC3 arrived.png", QStringLiteral("Screenshot %1 arrived.png").arg(replacement));
    total += qsizetype(std::size(folders));
    ASSERT_TRUE(idleAt(total, "the screenshots that arrived indexed", everyOneFound));
    quitAndExpectCleanExit();

    const std::map<QString, double> markers = AppCacheDatabase(home->cacheDatabase()).markers();
    const std::map<QString, double> texts = AppCacheDatabase(home->cacheDatabase()).texts();
    EXPECT_EQ(qsizetype(markers.size()), total);
    EXPECT_EQ(qsizetype(texts.size()), total);
    const QSet<QString> vectors = textVectorIDs(*home);
    EXPECT_TRUE(vectors.contains(keysOf(markers))) << "marked without a vector: " << listed(keysOf(markers) - vectors);
    // A file outside the screenshots folder is keyed by its path, whose form gives back the file's own bytes.
    for (const Written& shot : written) {
        if (shot.path.startsWith(QFile::encodeName(home->screenshotsFolder()))) continue;
        const QString id = decodeFileName(shot.path);
        EXPECT_TRUE(markers.contains(id)) << listed(keysOf(markers));
        EXPECT_EQ(encodeFileName(id), shot.path);
    }

    launch({LaunchArguments::backgroundSwitch});
    ASSERT_TRUE(idleAt(total, "the same screenshots after a restart", everyOneFound));
    quitAndExpectCleanExit();
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).markers(), markers) << "a screenshot was keyed or marked anew";
    EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).texts(), texts) << "a screenshot's text was recognised again";
    for (const Written& shot : written) EXPECT_EQ(::access(shot.path.constData(), F_OK), 0) << "moved or renamed: " << shot.phrase.toStdString();
}

// After a restart with visual vectors missing for part of the library, the status is not idle until
// they are filled in again: every status that reads as idle has the visual vectors of every screenshot.
TEST_F(EndToEndTest, TheStatusIsIdleOnlyOnceTheVectorsAreCaughtUp) {
    makeHome({.screenshotCount = 6});
    indexToIdleAndQuit();
    const QStringList marked = keysOf(AppCacheDatabase(home->cacheDatabase()).markers()).values();
    ASSERT_EQ(marked.size(), 6);
    dropVisualVectors(*home, marked.mid(0, 4));

    launch({LaunchArguments::backgroundSwitch});
    json last;
    const auto end = std::chrono::steady_clock::now() + kIndexing;
    const auto visualCount = [&last] { return last["search"].value("siglip2IndexedAssetCount", -1LL); };
    do {
        last = status();
        if (test::isIdleStatus(last, 6)) {
            EXPECT_EQ(visualCount(), 6) << "idle with visual vectors lagging: " << last.dump();
        }
        if (test::isIdleStatus(last, 6) && visualCount() == 6) break;
        QThread::msleep(test::statusPollInterval.count()); // another process's progress: nothing to wait on but time
    } while (std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(test::isIdleStatus(last, 6)) << last.dump();
    EXPECT_EQ(visualCount(), 6) << last.dump();
    quitAndExpectCleanExit();
}

// The damage table: which store, and how its file is damaged.
enum class DamagedStore { cacheDatabase, vectorCatalogue, textVectors, visualVectors };

const char* nameOf(DamagedStore store) {
    switch (store) {
    case DamagedStore::cacheDatabase: return "cacheDatabase";
    case DamagedStore::vectorCatalogue: return "vectorCatalogue";
    case DamagedStore::textVectors: return "textVectors";
    case DamagedStore::visualVectors: return "visualVectors";
    }
    return "unknown";
}

using StoreDamage = std::tuple<DamagedStore, test::FileDamage>;

// Every file below `folder`, by its path inside, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) files.emplace(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// One value of a query on the vector store's catalogue, read-only beside the running app: the store
// itself would check and repair what it opens.
QString catalogueValue(const AppHome& home, const char* query, const QString& collection) {
    const QString catalogue = home.vectorStoreFolder() + QStringLiteral("/catalogue.sqlite3");
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(catalogue).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, query, -1, &select, nullptr);
    const QByteArray name = collection.toUtf8();
    sqlite3_bind_text(select, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    QString value;
    if (sqlite3_step(select) == SQLITE_ROW) value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    sqlite3_close_v2(db);
    return value;
}

// The file of a collection's vectors inside the vector store, as its catalogue names the folder.
QString collectionVectorsFile(const AppHome& home, const QString& collection) {
    const QString folder = catalogueValue(home, "SELECT folder FROM collections WHERE name = ?1", collection);
    return folder.isEmpty() ? QString() : home.vectorStoreFolder() + QLatin1Char('/') + folder + QStringLiteral("/data_level0.bin");
}

// How many records a collection holds, as the catalogue counts them.
long long collectionRecordCount(const AppHome& home, const QString& collection) {
    return catalogueValue(home,
                          "SELECT count(*) FROM records JOIN collections ON records.collection_id = collections.id "
                          "WHERE collections.name = ?1",
                          collection)
        .toLongLong();
}

class DamagedStoreEndToEndTest : public EndToEndTest, public testing::WithParamInterface<StoreDamage> {};

// An indexed library whose store is then damaged on disk: the app starts, rebuilds what the store
// held (text recognised again for the cache database, vectors made again for the vector store), says
// why in the log once, and a phrase search finds its screenshot; the person's screenshots are
// byte-for-byte what they were, and the damaged file is kept aside.
TEST_P(DamagedStoreEndToEndTest, TheAppRebuildsTheDamagedStoreAndFindsAScreenshotByItsText) {
    const auto [store, damage] = GetParam();
    makeHome({.screenshotCount = 3, .debugLog = true});
    indexToIdleAndQuit();
    ASSERT_FALSE(HasFatalFailure());
    // Reading the vector store here saves its indexes, as a library past the save threshold has them
    // on disk; a small one keeps its vectors in the catalogue alone.
    expectEveryScreenshotIndexed();
    const std::map<QString, QByteArray> screenshots = filesBelow(home->screenshotsFolder());
    ASSERT_EQ(qsizetype(screenshots.size()), screenshotCount());
    const std::map<QString, double> textsBefore = AppCacheDatabase(home->cacheDatabase()).texts();

    QString file;
    switch (store) {
    case DamagedStore::cacheDatabase: file = home->cacheDatabase(); break;
    case DamagedStore::vectorCatalogue: file = home->vectorStoreFolder() + QStringLiteral("/catalogue.sqlite3"); break;
    case DamagedStore::textVectors: file = collectionVectorsFile(*home, EmbeddingRecordIds::textCollectionName()); break;
    case DamagedStore::visualVectors: file = collectionVectorsFile(*home, EmbeddingRecordIds::visualCollectionName); break;
    }
    ASSERT_FALSE(file.isEmpty());
    test::damageFile(file, damage);
    const qsizetype logged = home->supportLog().size();

    launch();
    const test::HomeScreenshot& wanted = home->screenshots()[1];
    const auto findsWanted = [&] {
        const json found = session->callTool(
            "screenshots_search", {{"query", wanted.phrase.toStdString()}, {"searchType", "ocr"}, {"limit", 5}}, 60s);
        return found.contains("results") && !found["results"].empty() &&
               QString::fromStdString(found["results"][0].value("filename", "")) == wanted.fileName;
    };
    // Idle does not wait for the vectors yet: the text vectors are counted in the store, the visual
    // ones by the status, and the rebuild has ended with their work (its line is in the last status).
    const auto vectorsMade = [&] {
        const json last = status();
        return collectionRecordCount(*home, EmbeddingRecordIds::textCollectionName()) == screenshotCount() &&
               last["search"].value("siglip2IndexedAssetCount", 0LL) == screenshotCount() && !last.contains("indexRebuild");
    };
    ASSERT_TRUE(idleAt(screenshotCount(), "the damaged store rebuilt", [&] { return findsWanted() && vectorsMade(); }));
    quitAndExpectCleanExit();

    const QStringList log = home->supportLog().mid(logged);
    // An emptied or deleted vector catalogue is an empty store, which is filled in as on a first run.
    const bool emptyVectorStore =
        store == DamagedStore::vectorCatalogue && (damage == test::FileDamage::zeroLength || damage == test::FileDamage::deleted);
    if (!emptyVectorStore) {
        EXPECT_EQ(log.filter(QStringLiteral("StateMachine: Rebuilding the index: ")).size(), 1)
            << log.join(QLatin1Char('\n')).toStdString();
    }
    // Why, once: the store's own line, or the state machine's for an emptied or deleted cache database.
    EXPECT_LE(log.filter(QStringLiteral("[ERROR]")).filter(QStringLiteral(" is damaged ")).size(), 1)
        << log.join(QLatin1Char('\n')).toStdString();
    const bool kept = damage != test::FileDamage::zeroLength && damage != test::FileDamage::deleted;
    if (store == DamagedStore::cacheDatabase) {
        EXPECT_EQ(QFileInfo::exists(home->cacheDatabase() + QStringLiteral(".damaged")), kept);
        // The text was recognised again, every screenshot once.
        const std::map<QString, double> texts = AppCacheDatabase(home->cacheDatabase()).texts();
        EXPECT_EQ(keysOf(texts), keysOf(textsBefore));
    } else {
        EXPECT_EQ(AppCacheDatabase(home->cacheDatabase()).texts(), textsBefore) << "text recognised again";
    }
    if (store == DamagedStore::vectorCatalogue && kept) {
        EXPECT_TRUE(QFileInfo::exists(VectorDatabase::damagedCopyPath(home->vectorStoreFolder()) + QStringLiteral("/catalogue.sqlite3")));
    }
    expectEveryScreenshotIndexed();
    EXPECT_EQ(visualVectorIDs(*home).size(), screenshotCount());
    EXPECT_EQ(filesBelow(home->screenshotsFolder()), screenshots) << "the person's screenshots changed";
}

INSTANTIATE_TEST_SUITE_P(
    EveryStoreAndDamage, DamagedStoreEndToEndTest,
    testing::Combine(testing::Values(DamagedStore::cacheDatabase, DamagedStore::vectorCatalogue, DamagedStore::textVectors,
                                     DamagedStore::visualVectors),
                     testing::ValuesIn(test::allFileDamages)),
    [](const testing::TestParamInfo<StoreDamage>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + test::nameOf(std::get<1>(info.param));
    });

} // namespace
} // namespace glimmerdeck::app
