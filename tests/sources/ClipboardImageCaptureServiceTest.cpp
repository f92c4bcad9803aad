/*
 * Drives ClipboardImageCaptureService through switching on and off, saving, failures, launch,
 * reset and folder removal, with no real clipboard worker. The fixture hands the service callbacks
 * that record their calls and answer from its flags, and a ScriptedPoller in place of the worker's
 * stream. A test pushes frames into the poller, waits until the service asks for a further one,
 * and then looks at the saved files, the persisted switch, the availability and the log. Monitors
 * run on the test's own event loop, so they make progress only while a test waits or processes
 * events.
 */
#include "core/AsyncKit.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/ClipboardPipeError.h"
#include "sources/ClipboardWorker.h"
#include "support/LoggerRig.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace glimmerdeck::sources {
namespace {

using Availability = ClipboardImageCaptureService::Availability;
using AvailabilityKind = Availability::Kind;
using CapturePhase = ClipboardImageCaptureService::CaptureState::Phase;

constexpr int kFailureBoundMs = 20000;
const QString kKey = QString::fromLatin1(ClipboardImageCaptureService::kCaptureCopiedImagesKey);

// A worker's stream as the test scripts it: frames, a clean end or a break, delivered when pushed.
class ScriptedPoller final : public ClipboardPasteboardPolling {
public:
    // Three forms are used: {png} delivers a picture, {std::nullopt} ends the stream, and
    // {std::nullopt, true} makes the read throw.
    struct Frame {
        std::optional<QByteArray> bytes; // none: the stream ends
        bool broken = false;
    };

    QCoro::Task<std::optional<QByteArray>> nextImage() override {
        // Counted on entry, before any waiting, so a count of 2 means that the first read has
        // returned and the monitor has come back for more.
        ++reads;
        for (;;) {
            // Queued frames go out before a termination is looked at, so frames pushed before
            // terminate() are still delivered.
            if (!m_frames.empty()) {
                const Frame next = m_frames.front();
                m_frames.pop_front();
                if (next.broken) throw ClipboardPipeError(ClipboardPipeError::Code::fileReadCorruptFile);
                co_return next.bytes;
            }
            if (m_terminated) co_return std::nullopt;
            // The pointer stays good while this read is suspended, even if wake() makes the vector
            // reallocate, because the vector holds gates by pointer and drops none.
            test::TestGate* arrival = m_arrivals.back().get();
            co_await arrival->pass();
        }
    }
    void terminate() override {
        ++terminations;
        // Must be set before wake(): the woken read checks the queue and this flag again, and
        // would otherwise go back to waiting.
        m_terminated = true;
        wake();
    }
    void push(Frame frame) {
        m_frames.push_back(std::move(frame));
        wake();
    }

    int reads = 0;
    int terminations = 0;

private:
    void wake() {
        // Opens the gate a read may be waiting at, then puts a fresh one at the back, so that a
        // read finding nothing to deliver waits for the next wake instead of passing through the
        // opened gate.
        m_arrivals.back()->open();
        m_arrivals.push_back(std::make_unique<test::TestGate>());
    }

    std::deque<Frame> m_frames;
    bool m_terminated = false;
    // Opened gates stay alive: a reader may still be leaving one.
    std::vector<std::unique_ptr<test::TestGate>> m_arrivals = [] {
        std::vector<std::unique_ptr<test::TestGate>> gates;
        // nextImage() and wake() both call back() on this vector, so it must hold a gate from the
        // start.
        gates.push_back(std::make_unique<test::TestGate>());
        return gates;
    }();
};

class ClipboardImageCaptureServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const auto on = std::optional<QString>(QStringLiteral("1"));
        rig = std::make_unique<test::LoggerRig>(root(), LoggingConfig::Environment{on, QStringLiteral("debug"), {}, {}});
        loggerScope = std::make_unique<test::SharedLoggerScope>(rig->logger);
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        // Only names the folder; nothing creates it here, which lets tests check that switching on
        // does.
        destination = QUrl::fromLocalFile(path(QStringLiteral("Pictures/Glimmerdeck/Copied Images/")));
    }
    void TearDown() override {
        // The service goes before the waits below, and the logger stays until they are over, so
        // whatever a finishing monitor logs still reaches the rig.
        service.reset();
        // Cancelled and without a worker, every monitor ends at its next resumption.
        for (const auto& monitor : monitors) blockingWait(TaskHandle::finished(monitor));
        monitors.clear();
        loggerScope.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    // Builds a service from the fixture's current state and replaces any earlier one, which is
    // destroyed only after the new one exists. The callbacks read the flags when they are called,
    // so a test may change those later; settings and destination are handed over here and must be
    // arranged first.
    ClipboardImageCaptureService& makeService() {
        ClipboardImageCaptureService::Dependencies dependencies;
        dependencies.registerDestination = [this](QUrl folder) -> QCoro::Task<bool> {
            // Recorded before the hold, so a test can see the request while its answer is still
            // pending. After the hold the body reaches the fixture through the lambda's captured
            // pointer, so the stored callback must outlive the call.
            registered << folder;
            if (holdRegistration) co_await registrationGate.pass();
            co_return registrationAnswer;
        };
        dependencies.userDefaults = settings;
        dependencies.destination = destination;
        dependencies.isLikelyScreenshot = [this](QByteArray) -> QCoro::Task<bool> { co_return classifyAsScreenshot; };
        dependencies.makePoller = [this](const QString& name) -> std::shared_ptr<ClipboardPasteboardPolling> {
            // Noted before a scripted failure: pollerNames counts attempts to start a worker,
            // while pollers holds only those that started.
            pollerNames << name;
            if (failStart) throw ClipboardPipeError(ClipboardPipeError::Code::launchFailed, ENOENT);
            pollers.push_back(std::make_shared<ScriptedPoller>());
            return pollers.back();
        };
        service = std::make_unique<ClipboardImageCaptureService>(std::move(dependencies));
        // Collects each monitor once as it appears in the state. The service drops its handle when
        // capture stops, and TearDown still has to wait for that monitor to end.
        QObject::connect(service.get(), &ClipboardImageCaptureService::captureStateChanged, [this] {
            const auto& monitor = availability().monitor;
            if (monitor && std::find(monitors.begin(), monitors.end(), monitor) == monitors.end()) monitors.push_back(monitor);
        });
        return *service;
    }

    // Needs makeService() first; service is null until then.
    const Availability& availability() const { return service->captureState().availability; }
    // Runs the event loop while it waits. On a timeout the assertion leaves only this helper, so
    // the test's later lines still run.
    void waitUntil(const std::function<bool()>& condition) { ASSERT_TRUE(QTest::qWaitFor(condition, kFailureBoundMs)); }
    // The monitor asks for the next frame only after the previous one was classified and saved.
    void waitForReads(int count, std::size_t poller = 1) {
        // The poller number counts from 1, and the size check guards the index: waitForReads(1, 2)
        // waits for the second worker to be started and read once.
        waitUntil([&] { return pollers.size() >= poller && pollers[poller - 1]->reads >= count; });
    }
    // A folder that does not exist gives an empty list, and hidden files are left out.
    QStringList savedFiles() const { return QDir(destination.toLocalFile()).entryList(QDir::Files); }
    int logCount(const QString& message) const {
        int count = 0;
        for (const auto& entry : rig->systemLog->entries()) count += entry.message == message ? 1 : 0;
        return count;
    }
    // Hashes the encoded PNG file rather than the pixels, so it matches a saved name only if the
    // service's PNG encoding gives the same bytes.
    static QString pngHash(const QImage& image) {
        return QString::fromLatin1(QCryptographicHash::hash(test::pngBytes(image), QCryptographicHash::Sha256).toHex());
    }

    std::unique_ptr<test::LoggerRig> rig;
    std::unique_ptr<test::SharedLoggerScope> loggerScope;
    std::shared_ptr<Settings> settings;
    QUrl destination;
    QList<QUrl> registered;
    bool registrationAnswer = true;
    bool holdRegistration = false;
    test::TestGate registrationGate;
    // Decides the saved file's name: "Copied Screenshot <hash>.png" when true, "Copied Image
    // <hash>.png" when false.
    bool classifyAsScreenshot = true;
    bool failStart = false;
    QStringList pollerNames;
    std::vector<std::shared_ptr<ScriptedPoller>> pollers;
    std::vector<std::shared_ptr<TaskHandle>> monitors;
    std::unique_ptr<ClipboardImageCaptureService> service;
};

TEST_F(ClipboardImageCaptureServiceTest, CreationReadsThePersistedSwitchAndStartsNothing) {
    for (const std::optional<bool> persisted : {std::optional<bool>(), std::optional(false), std::optional(true)}) {
        SCOPED_TRACE(persisted ? int(*persisted) : -1);
        // The absent case has to come first, since the settings object is shared by the rounds and
        // the key stays once written.
        if (persisted) settings->setBool(kKey, *persisted);
        makeService();
        EXPECT_EQ(service->captureState().phase, CapturePhase::settled);
        EXPECT_EQ(availability(), persisted.value_or(false) ? Availability::enabled() : Availability::disabled());
        EXPECT_EQ(service->destination(), destination);
    }
    // Lets anything the constructors might have queued run before the check that no worker was
    // asked for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pollerNames.isEmpty());
}

TEST_F(ClipboardImageCaptureServiceTest, SwitchingOnCreatesAndRegistersTheFolderAndStartsTheWorker) {
    makeService();
    holdRegistration = true;
    // The task starts running at the call and stops at the held registration, so the checks below
    // see a switch-on in mid-course: folder made, registration asked, worker not yet started.
    auto switching = service->setEnabled(true);
    ASSERT_EQ(registered, QList<QUrl>{destination});
    EXPECT_TRUE(QDir(destination.toLocalFile()).exists());
    EXPECT_EQ(service->captureState().phase, CapturePhase::enabling);
    // While the first switch-on works, both switches return at once and change nothing.
    blockingWait(service->setEnabled(true));
    blockingWait(service->setEnabled(false));
    EXPECT_EQ(registered.size(), 1);
    EXPECT_EQ(service->captureState().phase, CapturePhase::enabling);

    registrationGate.open();
    blockingWait(std::move(switching));
    EXPECT_EQ(service->captureState().phase, CapturePhase::settled);
    EXPECT_EQ(availability().kind, AvailabilityKind::enabled);
    EXPECT_NE(availability().monitor, nullptr);
    EXPECT_EQ(settings->boolValue(kKey), true);
    // The state can say enabled before the monitor has reached its first read, so the poller
    // checks wait for that read.
    waitForReads(1);
    EXPECT_EQ(pollerNames, QStringList{QString::fromLatin1(kGeneralPasteboardName)});
    EXPECT_EQ(service->pasteboardPoller(), pollers.back());

    // Switched on again while running: nothing new starts.
    blockingWait(service->setEnabled(true));
    EXPECT_EQ(registered.size(), 1);
    EXPECT_EQ(pollers.size(), 1u);
}

TEST_F(ClipboardImageCaptureServiceTest, EachPictureIsSavedOnceUnderTheHashOfItsPng) {
    makeService();
    blockingWait(service->setEnabled(true));
    waitForReads(1);
    const QImage picture = test::twoToneImage(64, 48);
    const QByteArray png = test::pngBytes(picture);

    pollers.back()->push({png});
    // Read 1 was already waiting and took the picture; read 2 begins only once that picture has
    // been dealt with, so the file can be checked now.
    waitForReads(2);
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Copied Screenshot %1.png").arg(pngHash(picture))});
    // The same picture again, now judged no screenshot, and a header promising a gigapixel canvas.
    classifyAsScreenshot = false;
    pollers.back()->push({png});
    pollers.back()->push({test::pngHeaderClaiming(100000, 100000)});
    // One read for each of the three pictures pushed so far, plus the one now waiting: 3 + 1 = 4.
    waitForReads(4);
    // The repeat would have been named "Copied Image" this time, so a single file shows that the
    // hash decides what counts as a duplicate, not the whole name.
    EXPECT_EQ(savedFiles().size(), 1);
    EXPECT_EQ(logCount(QStringLiteral("Saved one copied image")), 1);
    EXPECT_EQ(availability().kind, AvailabilityKind::enabled);
}

TEST_F(ClipboardImageCaptureServiceTest, SavingSkipsPicturesSavedAlreadyAndImagesThatCannotBeDecoded) {
    const QString folder = path(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = test::twoToneImage(30, 20, Qt::darkGreen, Qt::white);
    const QString tiff = path(QStringLiteral("picture.tiff"));
    test::writeImage(picture, tiff);
    QFile tiffFile(tiff);
    ASSERT_TRUE(tiffFile.open(QIODevice::ReadOnly));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool isScreenshot;
        bool saved;
    };
    // The order matters, as the cases share one folder: the first saves the picture, and the next
    // two are refused because it is there. The TIFF has different bytes but the same pixels, and
    // so ends up with the same PNG hash.
    const Case cases[] = {
        {"a new picture", test::pngBytes(picture), false, true},
        {"the same picture as a screenshot", test::pngBytes(picture), true, false},
        {"the same pixels as TIFF", tiffFile.readAll(), false, false},
        {"a header bomb", test::pngHeaderClaiming(100000, 100000), false, false},
        {"no image", QByteArray("plain text"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardImageCaptureService::saveCopiedImage(c.bytes, folder, c.isScreenshot), c.saved);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Copied Image %1.png").arg(pngHash(picture))});

    CancellationSource cancelled;
    cancelled.cancel();
    // This 8 by 8 picture is new to the folder and decodes well, so only the cancelled token can
    // explain the refusal.
    EXPECT_FALSE(ClipboardImageCaptureService::saveCopiedImage(test::pngBytes(test::twoToneImage(8, 8)), folder, false,
                                                               cancelled.token()));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST_F(ClipboardImageCaptureServiceTest, FailuresSwitchCaptureOffWithTheTextTheSidebarShows) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(ScriptedPoller&)> act; // on the running worker, when one starts
        QString text;
        bool logged;
    };
    const Case cases[] = {
        {"the folder cannot be created",
         [this] {
             // A plain file stands where a parent folder is needed, so the folder below it cannot
             // be made.
             test::writeBytes(path(QStringLiteral("blocked")), "a file");
             destination = QUrl::fromLocalFile(path(QStringLiteral("blocked/Copied Images/")));
         },
         nullptr, ClipboardImageCaptureService::kStartFailedText, false},
        {"the folder is refused as a watched folder",
         [this] { registrationAnswer = false; }, nullptr,
         ClipboardImageCaptureService::kStartFailedText, false},
        {"the worker cannot start", [this] { failStart = true; }, nullptr,
         ClipboardImageCaptureService::kReadFailedText, true},
        {"the stream ends", nullptr, [](ScriptedPoller& p) { p.push({std::nullopt}); },
         ClipboardImageCaptureService::kReadFailedText, true},
        {"the stream breaks", nullptr, [](ScriptedPoller& p) { p.push({std::nullopt, true}); },
         ClipboardImageCaptureService::kReadFailedText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh folder, settings and log within one test. The first round undoes
        // the SetUp the framework ran, and the framework's own TearDown follows the last round.
        // Members that SetUp does not assign keep their values, so those the cases touch are reset
        // by hand in between.
        TearDown();
        registered.clear();
        pollers.clear();
        pollerNames.clear();
        registrationAnswer = true;
        failStart = false;
        SetUp();
        // Comes after SetUp, which would overwrite a changed destination, and before makeService,
        // which hands it over.
        if (c.arrange) c.arrange();
        makeService();
        blockingWait(service->setEnabled(true));
        if (c.act) {
            // Makes sure the monitor is already reading, so the end or break strikes a running
            // capture and not its start.
            waitForReads(1);
            c.act(*pollers.back());
        }
        waitUntil([&] { return availability().kind == AvailabilityKind::disabled; });
        EXPECT_EQ(availability(), Availability::disabled(c.text));
        EXPECT_EQ(service->captureState().phase, CapturePhase::settled);
        EXPECT_EQ(settings->boolValue(kKey), false);
        // Refused folders stop the switch-on before any monitoring, so nothing is logged; a worker
        // that fails to start or loses its stream logs exactly once.
        EXPECT_EQ(logCount(QStringLiteral("Clipboard monitoring stopped unexpectedly")), c.logged ? 1 : 0);
        // Never started again by itself.
        EXPECT_LE(pollerNames.size(), 1);
        // Only the two stream cases get this far with a poller; a failed start throws before one
        // is made.
        if (!pollers.empty()) {
            EXPECT_GE(pollers.back()->terminations, 1);
            EXPECT_EQ(service->pasteboardPoller(), nullptr);
        }
    }
}

TEST_F(ClipboardImageCaptureServiceTest, SwitchingOffStopsTheWorkerAndOnlyThenWritesTheSwitch) {
    makeService();
    blockingWait(service->setEnabled(false));
    // Switching off what is already off leaves the key absent instead of writing false.
    EXPECT_FALSE(settings->contains(kKey));

    blockingWait(service->setEnabled(true));
    waitForReads(1);
    // Kept here because the availability no longer carries the handle once capture is off.
    const std::shared_ptr<TaskHandle> monitor = availability().monitor;
    blockingWait(service->setEnabled(false));
    EXPECT_EQ(availability(), Availability::disabled());
    EXPECT_EQ(settings->boolValue(kKey), false);
    EXPECT_EQ(pollers.back()->terminations, 1);
    // Waiting for the monitor's end first means that a late log entry would be counted below: an
    // ordinary switch-off must not be reported as unexpected.
    blockingWait(TaskHandle::finished(monitor));
    EXPECT_EQ(logCount(QStringLiteral("Clipboard monitoring stopped unexpectedly")), 0);
}

TEST_F(ClipboardImageCaptureServiceTest, LaunchResetAndTeardownFollowThePersistedSwitch) {
    // Persisted on, but the folder is gone: off without a text.
    settings->setBool(kKey, true);
    makeService();
    service->resumeCaptureAtLaunch();
    EXPECT_EQ(availability(), Availability::disabled());
    EXPECT_EQ(settings->boolValue(kKey), false);

    // Persisted on with the folder there: the monitor starts.
    ASSERT_TRUE(QDir().mkpath(destination.toLocalFile()));
    // Needed again, since the failed resume above wrote false.
    settings->setBool(kKey, true);
    makeService();
    service->resumeCaptureAtLaunch();
    EXPECT_EQ(availability().kind, AvailabilityKind::enabled);
    waitForReads(1);

    // Teardown keeps capture on without a task; a reset turns it off but leaves the switch on.
    service->tearDownMonitor();
    EXPECT_EQ(availability(), Availability::enabled());
    EXPECT_EQ(pollers.back()->terminations, 1);
    EXPECT_EQ(service->pasteboardPoller(), nullptr);
    // Teardown left the persisted switch on, so capture can resume, now with a second poller.
    service->resumeCaptureAtLaunch();
    waitForReads(1, 2);
    service->suspendForLibraryReset();
    EXPECT_EQ(availability(), Availability::disabled());
    // Still true, unlike after setEnabled(false): a reset suspends capture without changing the
    // user's stored choice.
    EXPECT_EQ(settings->boolValue(kKey), true);
    EXPECT_EQ(pollers.back()->terminations, 1);
}

TEST_F(ClipboardImageCaptureServiceTest, RemovingTheDestinationFromTheWatchedFoldersSwitchesCaptureOff) {
    makeService();
    blockingWait(service->setEnabled(true));
    waitForReads(1);
    // Removing a parent of the destination is not a match, and capture goes on.
    service->handleWatchedFolderRemoved(QUrl::fromLocalFile(path(QStringLiteral("Pictures"))));
    EXPECT_EQ(availability().kind, AvailabilityKind::enabled);

    // Matches although the destination was given with a trailing slash and this path has none.
    service->handleWatchedFolderRemoved(QUrl::fromLocalFile(path(QStringLiteral("Pictures/Glimmerdeck/Copied Images"))));
    EXPECT_EQ(availability(), Availability::disabled());
    EXPECT_EQ(settings->boolValue(kKey), false);
    EXPECT_EQ(pollers.back()->terminations, 1);
}

} // namespace
} // namespace glimmerdeck::sources
