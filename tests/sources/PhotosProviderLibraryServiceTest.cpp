/*
 * Runs the Photos library service against a scripted provider, a virtual clock and settings kept
 * in a temporary file, so that dates, delays, answers and failures are all chosen by the tests.
 * Much of it follows one walk back through time: the service reads screenshots in 30-day windows,
 * and the days loaded, the cutoff and the run of empty windows carry over from one paging call to
 * the next. The rest covers the request for access with its time-out, the launch warm-up, the
 * cache of fetched items, deletion and the stored flags. Where an answer is delayed, a test first
 * lets the request start, then advances the clock, and only then collects the result.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;
using Status = platform::PhotoAuthorizationStatus;
using Service = PhotosProviderLibraryService;
using Provider = test::ScriptedPhotoAssetProvider;

// Fixed at 2024-07-03 09:46:40 UTC, so window boundaries and expected dates are the same on every
// run.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'720'000'000, QTimeZone::utc());

// Keeps the order of the screenshots, so comparing the result with a list checks newest-first
// order as well as content. Each screenshot must carry a Photos asset, since the pointer is
// dereferenced unchecked.
QStringList ids(const Service::Screenshots& screenshots) {
    QStringList list;
    for (const auto& s : screenshots) list << s.photosAsset()->localIdentifier;
    return list;
}

// Awaits a deletion and notes the thread the awaiting coroutine went on on.
QCoro::Task<std::pair<library::PhotosLibraryDeletionResult, QThread*>> deleteNotingThread(Service& service, QStringList ids) {
    // The identifiers are taken by value so that they live in the coroutine frame across the
    // suspension, while the service is held by reference and must outlive the task.
    auto deleting = service.deleteAssets(std::move(ids));
    const library::PhotosLibraryDeletionResult result = co_await std::move(deleting);
    // Read after the co_await, so this is the thread the coroutine was resumed on, not the one it
    // was started on.
    co_return std::pair(result, QThread::currentThread());
}

// Gives each test its own clock, provider, settings file and service. The clock and provider come
// from member initialisers; the rest needs the temporary root and is built in SetUp.
class PhotosProviderLibraryServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        service = std::make_unique<Service>(Service::Dependencies{provider, clock, settings, [] { return true; }});
    }
    // The order matters: the service goes before the provider it uses, then events they left in
    // the queue are delivered, and the log capture goes last so that it is still there for
    // whatever those steps write.
    void TearDown() override {
        service.reset();
        provider.reset();
        QCoreApplication::sendPostedEvents();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Leaves the media type and subtype at their defaults, which the service's screenshot query
    // accepts. The asset goes to the provider the fixture holds at that moment, so a test that
    // swaps the provider must do so before adding.
    void addScreenshot(const QString& id, const QDateTime& created, const QString& relativePath = {}) {
        platform::PhotoAsset asset;
        asset.localIdentifier = id;
        asset.creationDate = created;
        asset.pixelWidth = 10;
        asset.pixelHeight = 10;
        asset.relativePath = relativePath;
        provider->addAsset(asset);
    }
    // The moment `days` calendar days before now, as the service counts them.
    static QDateTime daysAgo(int days) { return kNow.toLocalTime().addDays(-days); }

    // Must stay declared before the provider, whose initialiser takes this clock.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kNow);
    std::shared_ptr<Provider> provider = std::make_shared<Provider>(clock);
    std::shared_ptr<Settings> settings;
    std::unique_ptr<Service> service;
    std::unique_ptr<test::LoggerHarness> logs;
};

// A window includes its older edge and leaves out its newer one, except that the first also
// includes now. An item exactly 30 days old therefore belongs to window one, and one a second
// older to window two.
TEST_F(PhotosProviderLibraryServiceTest, AScreenshotOnAWindowBoundaryComesOnceAndTheFirstWindowIncludesNow) {
    addScreenshot(QStringLiteral("now"), kNow);
    addScreenshot(QStringLiteral("boundary"), daysAgo(30));
    addScreenshot(QStringLiteral("older"), daysAgo(30).addSecs(-1));
    addScreenshot(QStringLiteral("second-boundary"), daysAgo(60));
    // Only five seconds old, so it lies well inside the first window and nothing but its media
    // type can keep it out of the results.
    provider->addAsset([] {
        platform::PhotoAsset video;
        video.localIdentifier = QStringLiteral("video");
        video.creationDate = kNow.addSecs(-5);
        video.mediaType = 2;
        return video;
    }());
    EXPECT_EQ(ids(blockingWait(service->fetchScreenshots(30))), (QStringList{"now", "boundary"}));
    EXPECT_EQ(service->loadedDays(), 30);
    // The second window runs from just past 30 days back to 60 days inclusive. Seeing "boundary"
    // again here would mean that both windows claim their shared edge.
    EXPECT_EQ(ids(blockingWait(service->loadMoreScreenshots())), (QStringList{"older", "second-boundary"}));
    EXPECT_EQ(service->loadedDays(), 60);
    EXPECT_EQ(service->currentDateCutoff(), daysAgo(60));
    EXPECT_TRUE(blockingWait(service->loadMoreScreenshots()).empty());
    EXPECT_EQ(service->loadedDays(), 90) << "an empty window still counts its days";
    // Four screenshots were returned over the three windows; the video was not returned and is not
    // cached either.
    EXPECT_EQ(service->loader().resolvedAssets().size(), 4u) << "fetched items are cached for their loads";
}

// Four empty windows in a row end ordinary paging at 4 * 30 = 120 days. The screenshot 140 days
// back lies in the fifth window, just out of reach of that limit.
TEST_F(PhotosProviderLibraryServiceTest, PagingStopsOnTheFourthEmptyWindowAndAWindowWithScreenshotsRevivesIt) {
    addScreenshot(QStringLiteral("old"), daysAgo(140));
    // Starts the walk at now with no days loaded, so the first call below covers days 0 to 30.
    service->resetPagination();
    for (int window = 1; window <= 3; ++window) {
        EXPECT_TRUE(blockingWait(service->loadMoreScreenshots()).empty());
        EXPECT_TRUE(service->hasMoreToLoad()) << window;
    }
    EXPECT_TRUE(blockingWait(service->loadMoreScreenshots()).empty());
    EXPECT_FALSE(service->hasMoreToLoad());
    // Taken once the walk has stopped, to show that a further call moves neither the cutoff nor
    // the day count.
    const QDateTime cutoff = service->currentDateCutoff();
    EXPECT_TRUE(blockingWait(service->loadMoreScreenshots()).empty());
    EXPECT_EQ(service->currentDateCutoff(), cutoff) << "a stopped walk changes nothing";
    EXPECT_EQ(service->loadedDays(), 120);
    EXPECT_EQ(logs->messages().count(QStringLiteral("loadMoreScreenshots - hasMoreToLoad is false, returning empty")), 1);
    // This variant goes on despite the stop and reads days 120 to 150. Finding a screenshot there
    // clears the run of empty windows and lets ordinary paging continue.
    EXPECT_EQ(ids(blockingWait(service->loadMoreScreenshotsIgnoringGaps())), QStringList{"old"});
    EXPECT_TRUE(service->hasMoreToLoad());
    EXPECT_EQ(service->consecutiveEmptyBatches(), 0);
    EXPECT_EQ(service->loadedDays(), 150) << "five windows of 30 days";
}

// A paging call has to claim its window before its fetch returns. After the first 30 days, the
// first call takes days 30 to 60 with "a" and the second takes 60 to 90 with "b"; if both read the
// same starting point, "a" would come twice and "b" not at all.
TEST_F(PhotosProviderLibraryServiceTest, OverlappingPagingCallsGetConsecutiveWindows) {
    addScreenshot(QStringLiteral("a"), daysAgo(40));
    addScreenshot(QStringLiteral("b"), daysAgo(70));
    blockingWait(service->fetchScreenshots(30));
    // Both start before either fetch is back.
    auto first = service->loadMoreScreenshots();
    auto second = service->loadMoreScreenshots();
    const QStringList got = ids(blockingWait(std::move(first))) + ids(blockingWait(std::move(second)));
    EXPECT_EQ(got, (QStringList{"a", "b"}));
    EXPECT_EQ(service->loadedDays(), 90);
    EXPECT_EQ(service->currentDateCutoff(), daysAgo(90));
}

// 730 days need 25 windows of 30, since 24 reach only 720. Here the oldest screenshot is 700 days
// back, in window 24 (days 690 to 720), so the walk ends one window short of that ceiling.
TEST_F(PhotosProviderLibraryServiceTest, AProgressiveFetchOf730DaysMakesAtMost25WindowsAndSkipsEmptyBatches) {
    addScreenshot(QStringLiteral("recent"), kNow.addSecs(-60));
    addScreenshot(QStringLiteral("year-ago"), daysAgo(365));
    for (int days = 100; days <= 700; days += 100) addScreenshot(QStringLiteral("d%1").arg(days), daysAgo(days));
    std::vector<std::tuple<QStringList, int, int, bool>> batches;
    // The callback is a coroutine that uses the locals through the lambda's captures, so both the
    // lambda and the locals must last until the progressive fetch is done.
    auto onBatch = [&](Service::Screenshots batch, int number, int loadedDays, bool canLoadMore) -> QCoro::Task<> {
        batches.emplace_back(ids(batch), number, loadedDays, canLoadMore);
        co_return;
    };
    blockingWait(service->fetchScreenshotsProgressively(730, onBatch));
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front(), std::make_tuple(QStringList{"recent"}, 1, 30, true));
    // The number counts windows walked, not calls made: this is the ninth call, yet it reports
    // window 24. The last flag is false because nothing older remains.
    EXPECT_EQ(batches.back(), std::make_tuple(QStringList{"d700"}, 24, 720, false));
    // The eight are windows 4, 7, 10, 13, 14, 17, 20 and 24. Those at 300 and 600 days sit on an
    // older edge and so fall in windows 10 and 20, and the one at 365 days is in window 13.
    EXPECT_EQ(batches.size(), 9u) << "the first window and the eight that held screenshots";
    EXPECT_EQ(service->loadedDays(), 720) << "no window past the oldest screenshot";
    EXPECT_EQ(logs->messages().count(QStringLiteral("Progressive fetch complete - 24 batches, 720 days, canLoadMore=false")), 1);
}

// With no day limit, the age of the oldest screenshot is what ends the walk. It is a minute old,
// so the first window already reaches it.
TEST_F(PhotosProviderLibraryServiceTest, AnEndlessProgressiveFetchStopsPastTheOldestScreenshot) {
    addScreenshot(QStringLiteral("recent"), kNow.addSecs(-60));
    int calls = 0;
    auto onBatch = [&](Service::Screenshots, int, int, bool) -> QCoro::Task<> {
        ++calls;
        co_return;
    };
    blockingWait(service->fetchScreenshotsProgressively(Service::allDays, onBatch));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(service->loadedDays(), 30);
    EXPECT_FALSE(service->hasMoreToLoad());
}

// The limit of four empty windows does not apply to a progressive fetch: at 365 days it crosses
// twelve empty windows before window 13 holds all five screenshots and ends the walk at 13 * 30 =
// 390 days. With screenshots from 760 days back it gives up after 25 windows, at 750, and reports
// that more remain.
TEST_F(PhotosProviderLibraryServiceTest, TheProgressiveFetchCrossesEmptyMonthsToScreenshotsWithinTheDayLimit) {
    struct Case {
        const char* name;
        int newestDaysAgo;
        std::size_t loaded;
        int loadedDays;     // the walk ends with the first window that reaches the oldest, or at the limit
        bool hasMoreToLoad; // older screenshots remain
    };
    const std::vector<Case> cases{
        {"a month old", 30, 5, 60, false},
        {"five months old", 150, 5, 180, false},
        {"a year old", 365, 5, 390, false},
        {"older than the limit", 760, 0, 750, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The provider is replaced first because both the new service and addScreenshot take it
        // from the fixture; screenshots of the previous case would otherwise change the oldest
        // date.
        provider = std::make_shared<Provider>(clock);
        service = std::make_unique<Service>(Service::Dependencies{provider, clock, settings, [] { return true; }});
        // The extra minute puts even the newest of the five just past its day, so at 30 or 150
        // days it falls beyond the window edge and all five share one window.
        for (int day = 0; day < 5; ++day)
            addScreenshot(QStringLiteral("s%1").arg(day), daysAgo(c.newestDaysAgo + day).addSecs(-60));
        std::size_t loaded = 0;
        blockingWait(service->fetchScreenshotsProgressively(730, [&](Service::Screenshots batch, int, int, bool) -> QCoro::Task<> {
            loaded += batch.size();
            co_return;
        }));
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(service->loadedDays(), c.loadedDays);
        EXPECT_EQ(service->hasMoreToLoad(), c.hasMoreToLoad);
        if (c.hasMoreToLoad) {
            // The next window covers days 750 to 780, which holds the items 760 to 764 days back.
            EXPECT_EQ(blockingWait(service->loadMoreScreenshotsIgnoringGaps()).size(), 5u) << "paging on finds them";
        }
    }
}

// Denied access looks like an empty library to the caller: empty results, a count of zero and no
// callback. The day count must stay at zero too, or a later walk would begin past windows that
// were not read.
TEST_F(PhotosProviderLibraryServiceTest, WithoutAccessNothingIsFetchedAndNothingChanges) {
    addScreenshot(QStringLiteral("a"), kNow);
    provider->setAuthorizationStatus(Status::denied);
    EXPECT_TRUE(blockingWait(service->fetchScreenshots(30)).empty());
    int calls = 0;
    blockingWait(service->fetchScreenshotsProgressively(30, [&](Service::Screenshots, int, int, bool) -> QCoro::Task<> {
        ++calls;
        co_return;
    }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(service->countScreenshots(Service::allDays), 0);
    EXPECT_EQ(service->loadedDays(), 0);
    // Two messages for the three refused calls above: the two fetches and the count.
    EXPECT_EQ(logs->messages().filter(QStringLiteral("Not authorized")).size(), 2);
}

// An empty library has no oldest date, which is reported as nullopt rather than as some default
// date. The item 400 days back counts without a day limit but not within 30 days.
TEST_F(PhotosProviderLibraryServiceTest, CountsAndTheOldestScreenshot) {
    EXPECT_EQ(service->earliestScreenshotDate(), std::nullopt);
    addScreenshot(QStringLiteral("new"), kNow.addSecs(-10));
    addScreenshot(QStringLiteral("old"), daysAgo(400));
    EXPECT_EQ(service->countScreenshots(Service::allDays), 2);
    EXPECT_EQ(service->countScreenshots(30), 1);
    EXPECT_EQ(service->earliestScreenshotDate(), daysAgo(400));
}

// The file a provider names an item by comes along, whichever way the item is fetched.
TEST_F(PhotosProviderLibraryServiceTest, ScreenshotsComeWithTheirFilesWhenTheProviderNamesThem) {
    addScreenshot(QStringLiteral("named"), kNow.addSecs(-10), QStringLiteral("2024/Screenshot from 2024-07-03.png"));
    addScreenshot(QStringLiteral("nameless"), kNow.addSecs(-20));
    QStringList paths;
    for (const auto& s : blockingWait(service->fetchScreenshots(30))) paths << s.photosAsset()->relativePath;
    EXPECT_EQ(paths, (QStringList{"2024/Screenshot from 2024-07-03.png", ""}));
    const auto named = service->fetchAsset(QStringLiteral("named"));
    ASSERT_TRUE(named);
    // The name is the last part of the relative path, without the folder, while the asset keeps
    // the whole path.
    EXPECT_EQ(named->fileName(), QStringLiteral("Screenshot from 2024-07-03.png"));
    EXPECT_EQ(photoAssetOf(*named).relativePath, QStringLiteral("2024/Screenshot from 2024-07-03.png"));
}

TEST_F(PhotosProviderLibraryServiceTest, AnUnansweredRequestForAccessEndsAfter15sWithTheStatusThen) {
    provider->setAuthorizationStatus(Status::notDetermined);
    // No answer at all, so nothing but the time-out can end the request.
    provider->setAuthorizationAnswer(std::nullopt);
    auto request = service->requestAuthorization();
    // Lets the request get under way before the clock moves, so that the 15 seconds are counted
    // from its start.
    QCoreApplication::processEvents();
    clock->advance(15s);
    EXPECT_EQ(blockingWait(std::move(request)), Status::notDetermined);
    EXPECT_EQ(provider->authorizationRequestCount(), 1);
    // Compares the whole log, so a second message of any kind would fail the test as well.
    EXPECT_EQ(logs->messages(), QStringList{QStringLiteral("Photos authorization request timed out with status 0")});
}

// The answer arrives at 3 seconds. Advancing 12 more reaches the 15-second mark, where a time-out
// still pending would write its message.
TEST_F(PhotosProviderLibraryServiceTest, AnAnswerWithinTheTimeOutWinsAndTheTimeOutStaysSilent) {
    provider->setAuthorizationStatus(Status::notDetermined);
    provider->setAuthorizationAnswer(Status::limited, 3s);
    auto request = service->requestAuthorizationWithLaunchWarmup();
    QCoreApplication::processEvents();
    clock->advance(3s);
    EXPECT_EQ(blockingWait(std::move(request)), Status::limited);
    EXPECT_TRUE(service->hasCompletedLaunchFetchWarmup());
    clock->advance(12s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(logs->messages().filter(QStringLiteral("timed out")).isEmpty());
    // The status is now limited, so the provider is not asked again and its request count stays at
    // one.
    EXPECT_EQ(blockingWait(service->requestAuthorization()), Status::limited) << "determined: answered at once";
    EXPECT_EQ(provider->authorizationRequestCount(), 1);
}

// The warm-up is spent only when a fetch could be made. Without access the flag stays clear; the
// first call with limited or full access fetches, and the two that follow find it done.
TEST_F(PhotosProviderLibraryServiceTest, TheLaunchWarmUpFetchesTheNewestScreenshotOnceAndOnlyWithAccess) {
    addScreenshot(QStringLiteral("a"), kNow);
    for (const Status without : {Status::restricted, Status::denied}) {
        provider->setAuthorizationStatus(without);
        EXPECT_EQ(blockingWait(service->requestAuthorizationWithLaunchWarmup()), without);
        EXPECT_FALSE(service->hasCompletedLaunchFetchWarmup()) << "left for a later call with access";
    }
    EXPECT_TRUE(provider->queryFetches().empty());
    for (const Status with : {Status::limited, Status::authorized, Status::limited}) {
        provider->setAuthorizationStatus(with);
        EXPECT_EQ(blockingWait(service->requestAuthorizationWithLaunchWarmup()), with);
        EXPECT_TRUE(service->hasCompletedLaunchFetchWarmup());
    }
    const auto fetches = provider->queryFetches();
    ASSERT_EQ(fetches.size(), 1u) << "once per process";
    EXPECT_EQ(fetches[0].limit, std::optional<std::size_t>(1));
    EXPECT_EQ(fetches[0].order, platform::PhotoAssetQuery::Order::newestFirst);
    EXPECT_EQ(fetches[0].mediaType, platform::PhotoAssetQuery::screenshots().mediaType);
    EXPECT_EQ(fetches[0].mediaSubtypeMask, platform::PhotoAssetQuery::screenshots().mediaSubtypeMask);
    // Neither date bound is set, so the one item comes from the whole library and not from a
    // 30-day window.
    EXPECT_FALSE(fetches[0].createdFrom);
    EXPECT_FALSE(fetches[0].createdUntil);
    EXPECT_EQ(provider->authorizationRequestCount(), 0) << "a determined status asks nobody";
}

// The 4101 screenshots span 4101 minutes, less than three days, so they all arrive in a single
// window and overfill the cache by five.
TEST_F(PhotosProviderLibraryServiceTest, AWindowOfMoreThan4096ScreenshotsLeavesItsOldest4096Cached) {
    const int count = 4096 + 5;
    // s0 is the newest; one a minute going back.
    for (int i = 0; i < count; ++i) addScreenshot(QStringLiteral("s%1").arg(i), kNow.addSecs(-60 * (i + 1)));
    // The cache limit does not shorten the result: the caller still gets all 4101.
    ASSERT_EQ(blockingWait(service->fetchScreenshots(30)).size(), std::size_t(count));
    const ResolvedPhotoAssetCache& cache = service->loader().resolvedAssets();
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_EQ(cache.insertionOrder().size(), 4096u);
    // Items are cached in the order fetched, newest first, and the earliest entries are dropped
    // when room runs out. 4101 - 4096 = 5 leave, s0 to s4, which puts s5 at the front.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(cache.find(QStringLiteral("s%1").arg(i))) << "newest " << i;
    EXPECT_TRUE(cache.find(QStringLiteral("s5")));
    EXPECT_TRUE(cache.find(QStringLiteral("s%1").arg(count - 1)));
    EXPECT_EQ(cache.insertionOrder().front(), QStringLiteral("s5"));
    EXPECT_EQ(cache.insertionOrder().back(), QStringLiteral("s%1").arg(count - 1));
}

// The items still in the library go in one change; the answer, whatever it is, resumes the caller on
// its own thread although the provider completes on one of its own.
TEST_F(PhotosProviderLibraryServiceTest, ADeletionAsksForTheItemsStillThereAndResumesOnTheCallersThreadWithTheAnswer) {
    using Result = library::PhotosLibraryDeletionResult;
    // The quoted file name is there to show two treatments: the caller gets the description
    // unchanged, while the log gets it with the name replaced.
    const platform::PhotoRequestError error{platform::PhotoRequestError::libraryDomain, 2,
                                            QStringLiteral("\"b.png\" could not be moved to the Trash: Read-only file system.")};
    const struct {
        const char* name;
        Provider::DeletionScript script;
        Result expected;
        QStringList remaining;
    } cases[] = {
        {"success", {true, std::nullopt}, {true, std::nullopt, std::nullopt, std::nullopt}, {}},
        {"failure with an error", {false, error}, {false, error.domain, error.code, error.description}, {"a", "b"}},
        {"failure without an error", {false, std::nullopt}, {false, std::nullopt, std::nullopt, std::nullopt}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds the items again because the successful case removes them. After a failed case they
        // are still there, and the request must nevertheless name each of them once.
        addScreenshot(QStringLiteral("a"), kNow);
        addScreenshot(QStringLiteral("b"), kNow.addSecs(-1));
        provider->setDeletionScript(c.script);
        const auto requestsBefore = provider->deletionRequests().size();

        // "gone" is not in the library, so it is left out of the request and does not make the
        // deletion fail.
        const auto [result, thread] = blockingWait(deleteNotingThread(*service, {"a", "gone", "b"}));

        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(thread, QThread::currentThread());
        const auto requests = provider->deletionRequests();
        ASSERT_EQ(requests.size(), requestsBefore + 1) << "one change";
        EXPECT_EQ(requests.back(), (std::vector<QString>{"a", "b"}));
        QStringList remaining;
        for (const QString id : {"a", "b"}) {
            if (service->fetchAsset(id)) remaining << id;
        }
        EXPECT_EQ(remaining, c.remaining);
    }
    // Three requests were made but only the successful one removed anything, so the two items
    // appear once.
    EXPECT_EQ(provider->deletedIdentifiers(), (std::vector<QString>{"a", "b"}));
    // A failure is logged with the item's name redacted.
    const QStringList failures = logs->messages().filter(QStringLiteral("Deleting 2 Photos items failed"));
    // The count is of the items asked for, two, not of the three identifiers passed in. The
    // success writes no such line.
    EXPECT_EQ(failures, (QStringList{QStringLiteral("Deleting 2 Photos items failed: PHPhotosErrorDomain 2 [FILE_NAME] could "
                                                    "not be moved to the Trash: Read-only file system."),
                                     QStringLiteral("Deleting 2 Photos items failed: no error came with it")}));
}

// The task must stay pending until the provider answers, and the item stays in the library until
// then.
TEST_F(PhotosProviderLibraryServiceTest, ADeletionWaitsForTheLibrarysAnswer) {
    addScreenshot(QStringLiteral("a"), kNow);
    provider->setDeletionScript({true, std::nullopt, 5s});
    auto deleting = service->deleteAssets({"a"});
    // The provider's 5-second delay has to be running before the clock is advanced; otherwise the
    // 4 and 1 seconds below would not add up to its end.
    ASSERT_TRUE(test::waitUntil([&] { return !provider->deletionRequests().empty(); }));
    clock->advance(4s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(deleting.isReady());
    EXPECT_TRUE(service->fetchAsset(QStringLiteral("a")));
    clock->advance(1s);
    EXPECT_TRUE(blockingWait(std::move(deleting)).success);
    EXPECT_FALSE(service->fetchAsset(QStringLiteral("a")));
}

// Covers both identifiers that are all gone and an empty list: there is nothing left to delete,
// which counts as success.
TEST_F(PhotosProviderLibraryServiceTest, WithNoItemLeftADeletionSucceedsWithoutAskingTheLibrary) {
    addScreenshot(QStringLiteral("a"), kNow);
    // Scripted to fail, so a success below can only come from the service answering without the
    // library.
    provider->setDeletionScript({false, std::nullopt});
    EXPECT_TRUE(blockingWait(service->deleteAssets({"gone", "also gone"})).success);
    EXPECT_TRUE(blockingWait(service->deleteAssets({})).success);
    EXPECT_TRUE(provider->deletionRequests().empty());
    EXPECT_TRUE(service->fetchAsset(QStringLiteral("a")));
}

TEST_F(PhotosProviderLibraryServiceTest, SettingsReadFalseOrZeroWhenAbsent) {
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(service->loadedDays(), 0);
    EXPECT_FALSE(service->isLoadAllRequested());
    service->setPendingLoadAll(true);
    EXPECT_TRUE(service->hasPendingLoadAll());
    // Marking everything as loaded also clears the pending request, so the two flags do not stay
    // set together here. Having loaded all is enough for isLoadAllRequested to be true.
    service->setHasLoadedAll(true);
    EXPECT_FALSE(service->hasPendingLoadAll());
    EXPECT_TRUE(service->isLoadAllRequested());
    service->setEnabled(true);
    // Read straight from the settings to fix the stored key: renaming it would lose the choice
    // already saved under it.
    EXPECT_EQ(settings->boolValue(QStringLiteral("PhotosLibraryEnabled")), true);
}

} // namespace
} // namespace glimmerdeck::sources
