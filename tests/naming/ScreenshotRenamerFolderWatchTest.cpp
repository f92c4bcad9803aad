/*
 * Runs automatic naming through a real folder watch, with real image files and a virtual clock.
 * The driver picks up a change in the watched folder, sleeps its debounce on that clock, has the
 * renamer name new screenshots through the library's hooks, and then asks for a rescan, which the
 * library double only counts. drop() supplies the files, launch() builds the objects around one
 * shared clock, and settle() moves time on until enough rescans have arrived. Every title request
 * passes through title(), which records it and can hold it at a gate, so a test can act while a
 * title is in the making.
 */
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "naming/NamingTestFiles.h"
#include "sources/RenamedScreenshotHandling.h"
#include "naming/ScreenshotRenamer.h"
#include "naming/TitleRig.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderWatchDriver.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TestGate.h"
#include "support/TextImageFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using glimmerdeck::test::waitUntil;

namespace {

// The library view model as far as the folder road and the renamer meet it: it names before it
// imports, and takes renames in.
class NamingLibrary final : public sources::RenamedScreenshotHandling {
public:
    explicit NamingLibrary(ScreenshotRenamer& renamer) : m_renamer(renamer) {}

    sources::FolderWatchDriver::Hooks hooks() {
        sources::FolderWatchDriver::Hooks hooks;
        // The hooks capture this library, so the driver that receives them has to be destroyed
        // before it.
        hooks.isAutomaticNamingEnabled = [this](const QUrl& folder) { return m_renamer.isAutomaticNamingEnabled(folder); };
        hooks.nameNewScreenshots = [this](library::ScreenshotSourceSet sources, QUrl folder,
                                          std::function<bool()> shouldContinue,
                                          std::function<bool(const library::ScreenshotSource&)> admits) {
            return m_renamer.nameNewScreenshots(std::move(sources), std::move(folder), std::move(shouldContinue),
                                                std::move(admits), *this);
        };
        // The count is all that a rescan leaves behind, and settle() reads it as the sign that a
        // pass got past naming.
        hooks.rescanFolder = [this](const QUrl&, library::ScreenshotSourceSet, qint64) { ++fetches; };
        return hooks;
    }
    QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) override {
        // File names without their folder let a test state the expected pairs without the
        // temporary path.
        renames.append({original.fileName(), renamed.fileName()});
        co_return;
    }

    int fetches = 0;
    QList<std::pair<QString, QString>> renames;

private:
    ScreenshotRenamer& m_renamer;
};

class ScreenshotRenamerFolderWatchTest : public naming::test::TitleRigTest {
protected:
    void SetUp() override {
        TitleRigTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(paths());
        QDir().mkpath(path(QStringLiteral("staging")));
        QDir().mkpath(watched());
    }
    void TearDown() override {
        // Goes against the direction of the references: the watch stops first, then the driver
        // goes before the library its hooks point to, the library before the renamer it refers to,
        // and the coordinator after the driver. The log harness stays until background work has
        // drained, since that work may still log.
        coordinator->stopAllWatching();
        driver.reset();
        library.reset();
        renamer.reset();
        coordinator.reset();
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TitleRigTest::TearDown();
    }
    QString watched() const { return path(QStringLiteral("watched")); }
    QString inWatched(const QString& name) const { return watched() + QLatin1Char('/') + name; }

    // A screenshot showing one line of text, put into the folder in one step.
    void drop(const QString& name, const QString& text) {
        // Written outside the watched folder and then renamed into it, so the watch meets a
        // complete image and not one still being written.
        const QString staged = path(QStringLiteral("staging/") + name);
        glimmerdeck::test::writeImage(fixtures::renderLines({text}, {900, 240}, false, 48).image, staged, "png");
        ASSERT_TRUE(QFile::rename(staged, inWatched(name)));
    }
    // The app launches once the file system's clock has passed `earlier`'s birth, so that a file made
    // before is older than the launch and every file made after is not.
    QDateTime launchAfter(const QString& earlier) {
        const auto before = library::CustomAsset(QUrl::fromLocalFile(earlier)).creationDate;
        EXPECT_TRUE(before) << "the file system records no birth time";
        // A new file can get the same birth time as `earlier` when the file system's clock moves
        // in coarse steps, so probes are made until one is strictly later. Each probe is removed
        // again because overwriting a file would keep its old birth time. Without a birth time for
        // `earlier` the loop does not run at all and the test fails.
        for (int attempt = 0; before && attempt < 1'000'000; ++attempt) {
            const QString probe = path(QStringLiteral("staging/probe"));
            glimmerdeck::test::writeBytes(probe, "probe");
            const auto created = library::CustomAsset(QUrl::fromLocalFile(probe)).creationDate;
            QFile::remove(probe);
            if (created && *created > *before) return *created;
        }
        ADD_FAILURE() << "the file system's clock did not move";
        return {};
    }
    // Builds in order of dependence: the driver needs the coordinator and the library's hooks, and
    // the library needs the renamer. All timed parts share one clock, so a single advance moves
    // them together.
    void launch(const QDateTime& at) {
        clock = std::make_shared<VirtualClock>(at);
        coordinator = std::make_unique<sources::FolderImportCoordinator>(clock);
        renamer = std::make_unique<ScreenshotRenamer>(
            std::make_shared<Settings>(path(QStringLiteral("defaults.ini"))),
            [this](QUrl file, CancellationToken token) { return title(std::move(file), std::move(token)); }, clock);
        library = std::make_unique<NamingLibrary>(*renamer);
        driver = std::make_unique<sources::FolderWatchDriver>(*coordinator, library->hooks(), clock);
    }
    // Lets the folder's pending change run its course until the library has imported `fetches` times.
    bool settle(int fetches) {
        return waitUntil([&] {
            if (clock->sleeperCount() > 0) clock->advance(sources::FolderWatchDriver::kDebounce);
            return library->fetches >= fetches && clock->sleeperCount() == 0;
        });
    }

    // Real titles, from the recognised text; a latched file waits for its gate first.
    QCoro::Task<QString> title(QUrl file, CancellationToken token) {
        // Noted before the gate, so a test can see that a title is being made while it is still
        // held.
        asked << file.fileName();
        // A file without an entry yields a null pointer here and goes straight on.
        if (const auto gate = gates.value(file.fileName())) co_await gate->pass();
        auto making = realTitles(std::move(file), std::move(token));
        co_return co_await std::move(making);
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    ScreenshotRenamer::Suggestion realTitles = ScreenshotRenamer::defaultSuggestion(
        {nullptr, LiveTextRecognizer::shared()});
    QStringList asked;
    QHash<QString, std::shared_ptr<glimmerdeck::test::TestGate>> gates;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<sources::FolderImportCoordinator> coordinator;
    std::unique_ptr<ScreenshotRenamer> renamer;
    std::unique_ptr<NamingLibrary> library;
    std::unique_ptr<sources::FolderWatchDriver> driver;
};

TEST_F(ScreenshotRenamerFolderWatchTest, NewScreenshotsTakeTheirHeadingAsNameOnceAndOnlyWhileNamingIsOn) {
    const QString old = QStringLiteral("Screenshot from 2024-01-01 09-00-00.png");
    drop(old, QStringLiteral("Old Meeting Notes"));
    launch(launchAfter(inWatched(old)));
    // Takes effect although the renamer already exists, because title() reads realTitles at each
    // request.
    realTitles = ScreenshotRenamer::defaultSuggestion(services(LiveTextRecognizer::shared()));
    renamer->setAutomaticNaming(true, QUrl::fromLocalFile(watched()), clock->wallNow());
    coordinator->updateNamingSources({QUrl::fromLocalFile(watched())});
    driver->startWatching(QUrl::fromLocalFile(watched()));
    ASSERT_TRUE(settle(1));
    EXPECT_TRUE(asked.isEmpty()); // older than the launch

    const QString fresh = QStringLiteral("Screenshot from 2026-12-17 16-00-00.png");
    drop(fresh, QStringLiteral("Quarterly Budget Review"));
    ASSERT_TRUE(settle(2));
    const QString named = inWatched(QStringLiteral("Quarterly Budget Review.png"));
    ASSERT_TRUE(QFile::exists(named)) << glimmerdeck::test::entriesOf(watched()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(glimmerdeck::test::hasRenamedMarker(named));
    EXPECT_EQ(library->renames, (QList<std::pair<QString, QString>>{{fresh, QStringLiteral("Quarterly Budget Review.png")}}));

    // Another change of the folder: the renamed file (a screenshot by its marker now) is skipped.
    glimmerdeck::test::writeBytes(path(QStringLiteral("staging/notes.txt")), "notes");
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("staging/notes.txt")), inWatched(QStringLiteral("notes.txt"))));
    // settle(2) also accepts a higher count, so the next target is taken from the number actually
    // reached.
    const int fetchesBefore = library->fetches;
    ASSERT_TRUE(settle(fetchesBefore + 1));
    // Still one request in all: neither the old screenshot nor the renamed file was given to the
    // title maker.
    EXPECT_EQ(asked, QStringList{fresh});
    EXPECT_TRUE(QFile::exists(named));

    // Naming switched off while a title is being made: the file keeps its name.
    const QString late = QStringLiteral("Screenshot from 2026-12-17 16-05-00.png");
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    // The gate has to be in place before the file is dropped, because title() looks it up at the
    // moment it is asked.
    gates.insert(late, gate);
    drop(late, QStringLiteral("Travel Expense Report"));
    // settle() would not return here: naming comes before the fetch, and the gate holds naming.
    // The clock is therefore moved by hand until the title has been asked for.
    ASSERT_TRUE(waitUntil([&] {
        if (clock->sleeperCount() > 0) clock->advance(sources::FolderWatchDriver::kDebounce);
        return asked.contains(late);
    }));
    renamer->setAutomaticNaming(false, QUrl::fromLocalFile(watched()), {});
    gate->open();
    // The rescan still follows, so a name that is given up does not keep the file from being
    // imported.
    ASSERT_TRUE(settle(library->fetches + 1));

    // The entries come in character order, capitals before small letters: "Q", "S" with 2024
    // before 2026, then "notes.txt".
    EXPECT_EQ(glimmerdeck::test::entriesOf(watched()),
              (QStringList{QStringLiteral("Quarterly Budget Review.png"), old, late, QStringLiteral("notes.txt")}));
    EXPECT_EQ(library->renames.size(), 1);
    EXPECT_FALSE(renamer->isApplying());
    EXPECT_EQ(renamer->notice(), std::nullopt);
}

} // namespace
