/*
 * Checks the state a ScreenshotLibrary shows to observers: its values when new, which change
 * signals a write sends and in what order, and what the getters return meanwhile. The state of
 * Photos loading changes through a single entry, setPhotosLoadingState, and one Change can alter
 * several derived flags, each with its own signal. Tables of cases cover the signals, while
 * shorter tests walk through sequences of changes. The libraries come from the fixture's
 * makeLibrary, which replaces the one before, and none of them is given a state machine.
 */
#include "ScreenshotLibraryRig.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;
using Change = sources::PhotosLoadingChange;
using Kind = sources::PhotosLoadingChange::Kind;
using Mode = sources::PhotosPaginationMode;

namespace {

using Signal = void (ScreenshotLibrary::*)();

// The derived flags with their change signals, in the order a change reports them.
const std::vector<std::pair<QString, Signal>> derivedFlags{
    {QStringLiteral("isLoadingMorePhotos"), &ScreenshotLibrary::isLoadingMorePhotosChanged},
    {QStringLiteral("activePhotosPaginationMode"), &ScreenshotLibrary::activePhotosPaginationModeChanged},
    {QStringLiteral("canLoadMorePhotos"), &ScreenshotLibrary::canLoadMorePhotosChanged},
    {QStringLiteral("hasLoadedAllPhotos"), &ScreenshotLibrary::hasLoadedAllPhotosChanged},
    {QStringLiteral("isInitialPhotosLoad"), &ScreenshotLibrary::isInitialPhotosLoadChanged},
    {QStringLiteral("hasCompletedFirstPhotosLoad"), &ScreenshotLibrary::hasCompletedFirstPhotosLoadChanged},
    {QStringLiteral("isStartupPhotosFetchActive"), &ScreenshotLibrary::isStartupPhotosFetchActiveChanged},
    {QStringLiteral("hasReceivedStartupPhotosBatch"), &ScreenshotLibrary::hasReceivedStartupPhotosBatchChanged},
};

// Notes the flag's name on each emission of its change signal, in emission order.
void recordNotifications(ScreenshotLibrary& model, QStringList& journal) {
    // The name is copied into each handler but the journal is held by reference, so it has to
    // outlive the emissions it records. With the model as context object, the connections end
    // together with the model.
    for (const auto& [name, signal] : derivedFlags)
        QObject::connect(&model, signal, &model, [name, &journal] { journal << name; });
}

} // namespace

// These values are the baseline for the tests below: a case with no preceding changes starts from
// here, and writing one of these values again counts as no change.
TEST_F(ScreenshotLibraryTest, ANewInstanceStartsIdleWithNothingLoaded) {
    processing::ScreenshotStateMachine* noMachine = nullptr;
    ScreenshotLibrary& model = makeLibrary(noMachine);
    EXPECT_FALSE(model.isLoadingMorePhotos());
    EXPECT_EQ(model.activePhotosPaginationMode(), std::nullopt);
    EXPECT_FALSE(model.canLoadMorePhotos());
    EXPECT_FALSE(model.hasLoadedAllPhotos());
    // The one derived flag that starts out true, which is why setting the initial load to true
    // sends no signal in the table below while setting it to false does.
    EXPECT_TRUE(model.isInitialPhotosLoad());
    EXPECT_FALSE(model.hasCompletedFirstPhotosLoad());
    EXPECT_FALSE(model.isStartupPhotosFetchActive());
    EXPECT_FALSE(model.hasReceivedStartupPhotosBatch());
    EXPECT_EQ(ScreenshotLibrary::defaultPhotosLoadDays, 730);
    EXPECT_EQ(ScreenshotLibrary::lastDesktopScanDateKey, QStringLiteral("LastDesktopScanDate"));
    EXPECT_TRUE(model.currentAssetFingerprint().isEmpty());
    EXPECT_TRUE(model.assets().isEmpty());
    EXPECT_EQ(model.photosAuthorizationStatus(), platform::PhotoAuthorizationStatus::notDetermined);
    EXPECT_EQ(model.renameRevision(), 0);
    EXPECT_EQ(model.pendingRenames(), 0);
    EXPECT_EQ(model.startupFolderContentVersion(), 0u);
}

// A flag's signal is sent only if its value really differs after the change, and the signals of
// one change come in a fixed order. Loading all while already loading more, for instance, leaves
// isLoadingMorePhotos true and reports just the new mode.
TEST_F(ScreenshotLibraryTest, EachLoadingChangeNotifiesOnlyTheFlagsItChangesInStepOrder) {
    // The changes in `before` bring a new library into the starting state and are not recorded.
    // `notified` is the full list of flags that `change` must report, in order; an empty list
    // means that no signal may be sent.
    struct Case {
        const char* name;
        std::vector<Change> before;
        Change change;
        QStringList notified;
    };
    const Change beginStartup = Change::of(Kind::beginStartupFetch);
    const Change batchReceived = Change::of(Kind::markStartupBatchReceived);
    const Change endStartup = Change::of(Kind::endStartupFetch);
    // The start-up cases turn on the batch flag outliving the end of its fetch. After begin, batch
    // and end, the fetch is inactive but the batch flag still true: a new begin reports both
    // flags, as one turns on and the other off, while a reset reports only the batch flag.
    const std::vector<Case> cases{
        {"begin load more from idle", {}, Change::beginPagination(Mode::loadMore),
         {"isLoadingMorePhotos", "activePhotosPaginationMode"}},
        {"begin with no mode from idle", {}, Change::beginPagination(std::nullopt), {"isLoadingMorePhotos"}},
        {"begin load all while loading more", {Change::beginPagination(Mode::loadMore)},
         Change::beginPagination(Mode::loadAll), {"activePhotosPaginationMode"}},
        {"begin load more twice", {Change::beginPagination(Mode::loadMore)}, Change::beginPagination(Mode::loadMore), {}},
        {"end loading all", {Change::beginPagination(Mode::loadAll)}, Change::of(Kind::endPagination),
         {"isLoadingMorePhotos", "activePhotosPaginationMode"}},
        {"end loading with no mode", {Change::beginPagination(std::nullopt)}, Change::of(Kind::endPagination),
         {"isLoadingMorePhotos"}},
        {"end when idle", {}, Change::of(Kind::endPagination), {}},
        {"can load more", {}, Change::setCanLoadMore(true), {"canLoadMorePhotos"}},
        {"cannot load more, as before", {}, Change::setCanLoadMore(false), {}},
        {"loaded all", {}, Change::setLoadedAll(true), {"hasLoadedAllPhotos"}},
        {"initial load, as before", {}, Change::setInitialLoad(true), {}},
        {"initial load over", {}, Change::setInitialLoad(false), {"isInitialPhotosLoad"}},
        {"begin start-up fetch after a delivered one", {beginStartup, batchReceived, endStartup}, beginStartup,
         {"isStartupPhotosFetchActive", "hasReceivedStartupPhotosBatch"}},
        {"begin start-up fetch while fetching", {beginStartup}, beginStartup, {}},
        {"first batch", {beginStartup}, batchReceived, {"hasReceivedStartupPhotosBatch"}},
        {"second batch", {beginStartup, batchReceived}, batchReceived, {}},
        {"end start-up fetch keeps the batch flag", {beginStartup, batchReceived}, endStartup,
         {"isStartupPhotosFetchActive"}},
        {"end start-up fetch when inactive", {}, endStartup, {}},
        {"reset a delivering start-up fetch", {beginStartup, batchReceived}, Change::of(Kind::resetStartupFetch),
         {"isStartupPhotosFetchActive", "hasReceivedStartupPhotosBatch"}},
        {"reset an ended start-up fetch", {beginStartup, batchReceived, endStartup}, Change::of(Kind::resetStartupFetch),
         {"hasReceivedStartupPhotosBatch"}},
        {"complete the first load", {}, Change::of(Kind::completeFirstLoad), {"hasCompletedFirstPhotosLoad"}},
        {"complete it again", {Change::of(Kind::completeFirstLoad)}, Change::of(Kind::completeFirstLoad), {}},
        {"reset a completed first load", {Change::of(Kind::completeFirstLoad)}, Change::of(Kind::resetFirstLoad),
         {"hasCompletedFirstPhotosLoad"}},
        {"reset a pending first load", {}, Change::of(Kind::resetFirstLoad), {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new library for each case, so that no state carries over from the case before.
        ScreenshotLibrary& model = makeLibrary();
        for (const Change& change : test.before) model.setPhotosLoadingState(change);
        QStringList journal;
        // Connected only after the preparing changes, otherwise their signals would stand in the
        // journal too.
        recordNotifications(model, journal);
        model.setPhotosLoadingState(test.change);
        // Compares order and number as well as names, so a flag reported twice or out of turn
        // fails the case.
        EXPECT_EQ(journal, test.notified);
    }
}

// Looks at the values behind the signals: what the getters return once whole sequences of changes
// are over.
TEST_F(ScreenshotLibraryTest, ChangesEndInTheirStatedPhases) {
    ScreenshotLibrary& model = makeLibrary();
    model.setPhotosLoadingState(Change::beginPagination(Mode::loadMore));
    // Switches the mode of a step already under way, with no end in between; the single end below
    // then clears both the loading flag and the mode.
    model.setPhotosLoadingState(Change::beginPagination(Mode::loadAll));
    EXPECT_TRUE(model.isLoadingMorePhotos());
    EXPECT_EQ(model.activePhotosPaginationMode(), Mode::loadAll);
    model.setPhotosLoadingState(Change::of(Kind::endPagination));
    EXPECT_FALSE(model.isLoadingMorePhotos());
    EXPECT_EQ(model.activePhotosPaginationMode(), std::nullopt);

    model.setPhotosLoadingState(Change::of(Kind::beginStartupFetch));
    model.setPhotosLoadingState(Change::of(Kind::markStartupBatchReceived));
    model.setPhotosLoadingState(Change::of(Kind::endStartupFetch));
    EXPECT_FALSE(model.isStartupPhotosFetchActive());
    // Ending the fetch keeps the record that a batch came. The next begin clears it, so the flag
    // speaks of the latest fetch.
    EXPECT_TRUE(model.hasReceivedStartupPhotosBatch());
    model.setPhotosLoadingState(Change::of(Kind::beginStartupFetch));
    EXPECT_TRUE(model.isStartupPhotosFetchActive());
    EXPECT_FALSE(model.hasReceivedStartupPhotosBatch());
}

// While a paging step ends, observers of isLoadingMorePhotos still see the step's mode: the mode
// clears in its own, later step.
TEST_F(ScreenshotLibraryTest, EndingAStepReportsItsModeUntilTheModeItselfChanges) {
    ScreenshotLibrary& model = makeLibrary();
    model.setPhotosLoadingState(Change::beginPagination(Mode::loadAll));
    std::vector<std::pair<bool, std::optional<Mode>>> seen;
    // The getters are read inside the handlers because the state in between can be seen only
    // there; once the call below returns, flag and mode are both cleared. Each handler notes the
    // pair of them, in order of emission.
    QObject::connect(&model, &ScreenshotLibrary::isLoadingMorePhotosChanged, &model,
                     [&] { seen.emplace_back(model.isLoadingMorePhotos(), model.activePhotosPaginationMode()); });
    QObject::connect(&model, &ScreenshotLibrary::activePhotosPaginationModeChanged, &model,
                     [&] { seen.emplace_back(model.isLoadingMorePhotos(), model.activePhotosPaginationMode()); });
    model.setPhotosLoadingState(Change::of(Kind::endPagination));
    // The first pair comes from the loading flag's signal: already false, but the mode is still
    // loadAll. The second comes from the mode's own signal, when the mode is gone as well.
    const std::vector<std::pair<bool, std::optional<Mode>>> expected{{false, Mode::loadAll}, {false, std::nullopt}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ScreenshotLibraryTest, AWriteNotifiesOnlyWhenTheValueDiffers) {
    ScreenshotLibrary& model = makeLibrary();
    // `writeSame` writes the value a new library already has, `writeOther` a different one. The
    // property is given by its name, which leads to its change signal.
    struct Case {
        const char* property;
        std::function<void()> writeSame;
        std::function<void()> writeOther;
    };
    // An optional value that is empty differs from one that holds zero: lastLoadedPhotosCount
    // going from none to 0 has to notify.
    const std::vector<Case> cases{
        {"isPhotosLibraryEnabled", [&] { model.setPhotosLibraryEnabled(false); }, [&] { model.setPhotosLibraryEnabled(true); }},
        {"photosAuthorizationStatus",
         [&] { model.setPhotosAuthorizationStatus(platform::PhotoAuthorizationStatus::notDetermined); },
         [&] { model.setPhotosAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized); }},
        {"photosLibraryCount", [&] { model.setPhotosLibraryCount(0); }, [&] { model.setPhotosLibraryCount(3); }},
        {"photosLoadedDays", [&] { model.setPhotosLoadedDays(0); }, [&] { model.setPhotosLoadedDays(30); }},
        {"photosLoadedSince", [&] { model.setPhotosLoadedSince(std::nullopt); },
         [&] { model.setPhotosLoadedSince(at(1'700'000'000)); }},
        {"lastLoadedPhotosCount", [&] { model.setLastLoadedPhotosCount(std::nullopt); },
         [&] { model.setLastLoadedPhotosCount(0); }},
        {"currentAssetFingerprint", [&] { model.setCurrentAssetFingerprint(QString()); },
         [&] { model.setCurrentAssetFingerprint(QStringLiteral("42")); }},
        {"knownPhotosAssetIds", [&] { model.setKnownPhotosAssetIds({}); },
         [&] { model.setKnownPhotosAssetIds({QStringLiteral("photos://a")}); }},
        {"skipCachedPhotosHydrationOnNextEnable", [&] { model.setSkipCachedPhotosHydrationOnNextEnable(false); },
         [&] { model.setSkipCachedPhotosHydrationOnNextEnable(true); }},
        {"assets", [&] { model.setAssets(library::ScreenshotSourceSet()); },
         [&] { model.setAssets(setOf({photoAt(QStringLiteral("a"), 1)})); }},
    };
    // The cases share one library, so each relies on its property still having its first value
    // when its turn comes. A setter that also changed a property further down the table would make
    // that later case fail.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.property);
        const QMetaObject* meta = model.metaObject();
        // An unknown name gives index -1 and an invalid property; the spy then counts nothing, and
        // the check after the first different write fails.
        const QMetaProperty property = meta->property(meta->indexOfProperty(test.property));
        QSignalSpy spy(&model, property.notifySignal());
        test.writeSame();
        EXPECT_EQ(spy.count(), 0);
        test.writeOther();
        EXPECT_EQ(spy.count(), 1);
        // The same different value once more: the comparison is with the current value and not
        // with the initial one, so the count stays at 1. For the assets this passes a newly built
        // but equal set, which shows that contents are compared.
        test.writeOther();
        EXPECT_EQ(spy.count(), 1);
    }
}

// The order is part of the list's value. Equal members in equal order send nothing, while the same
// members swapped count as a change.
TEST_F(ScreenshotLibraryTest, TheSameAssetsInAnotherOrderNotify) {
    ScreenshotLibrary& model = makeLibrary();
    const auto a = photoAt(QStringLiteral("a"), 2);
    const auto b = fileAt(QStringLiteral("/shots/b.png"), 1);
    model.setAssets(setOf({a, b}));
    QSignalSpy spy(&model, &ScreenshotLibrary::assetsChanged);
    model.setAssets(setOf({a, b}));
    EXPECT_EQ(spy.count(), 0);
    // The photo has the later date, 2 against 1, and yet stays behind the file: setAssets keeps
    // the order it is given and does not sort.
    model.setAssets(setOf({b, a}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(idsOf(model.assets()), (QStringList{QStringLiteral("/shots/b.png"), QStringLiteral("photos://a")}));
}

// Unlike the setters in the table above, this one does not compare first. Writing null over null
// twice still sends two signals, so an observer cannot take the signal as proof of a different
// machine.
TEST_F(ScreenshotLibraryTest, EveryWriteOfTheStateMachineNotifies) {
    ScreenshotLibrary& model = makeLibrary();
    QSignalSpy spy(&model, &ScreenshotLibrary::stateMachineChanged);
    model.setStateMachine(nullptr);
    model.setStateMachine(nullptr);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(model.stateMachine().isNull());
}

// The version counts from 0 and goes up by one for each call, with one signal each time. Two calls
// give version 2 and two signals, so advances are not merged.
TEST_F(ScreenshotLibraryTest, TheStartupFolderContentVersionRisesWithEachAdvance) {
    ScreenshotLibrary& model = makeLibrary();
    QSignalSpy spy(&model, &ScreenshotLibrary::startupFolderContentVersionChanged);
    model.advanceStartupFolderContentVersion();
    model.advanceStartupFolderContentVersion();
    EXPECT_EQ(model.startupFolderContentVersion(), 2u);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ScreenshotLibraryTest, ThePhotosImportCoordinatorIsMadeOnFirstReadAndKept) {
    ScreenshotLibrary& model = makeLibrary();
    // Held by reference so that the addresses can be compared: a coordinator made anew on each
    // read would lose its fetch session between two uses.
    sources::PhotosImportCoordinator& first = model.photosImportCoordinator();
    sources::PhotosImportCoordinator& second = model.photosImportCoordinator();
    EXPECT_EQ(&first, &second);
    // It reads the library's Photos switch: off here, so no fetch session is current.
    EXPECT_FALSE(first.isFetchSessionCurrent(first.fetchSessionID));
}
