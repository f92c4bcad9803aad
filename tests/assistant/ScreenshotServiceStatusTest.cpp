/*
 * Tests what ScreenshotService reports about the library and its search: counts, the loaded photo
 * range, model states and the warnings built from them. The first tests call the static warning
 * functions with hand-made coverage values. The later ones put a coverage record and a search
 * status into the rig's fakes and read the combined result of libraryStatus(). Warnings are
 * compared as whole sentences, so a change of wording in the service has to be made here too.
 */
#include "core/AsyncKit.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using sources::AssistantLibraryCoverage;
using test::utc;

// Fixes the date format and the time zone, so the expected ranges don't depend on the machine that
// runs the tests.
const platform::CalendarLocale newYorkLocale{QStringLiteral("en_US"), QStringLiteral("America/New_York")};

// Sets only the two counts; the other coverage fields keep their defaults until a test changes
// them.
AssistantLibraryCoverage counts(qint64 total, qint64 processed) {
    AssistantLibraryCoverage coverage;
    coverage.totalLoadedCount = total;
    coverage.processedLoadedCount = processed;
    return coverage;
}

struct SearchWarningCase {
    qint64 total;
    qint64 processed;
    std::optional<QString> warning;
};

class SearchCoverageWarningTest : public testing::TestWithParam<SearchWarningCase> {};

// A warning needs at least ten missing screenshots and at least one percent of the total. Either
// condition alone is not enough.
TEST_P(SearchCoverageWarningTest, NeedsTenMissingAndOnePercent) {
    EXPECT_EQ(ScreenshotService::searchCoverageWarning(counts(GetParam().total, GetParam().processed)), GetParam().warning);
}

// The missing count goes in first and the total second, the reverse of counts() and of the table
// rows.
QString warningFor(int missing, int total) {
    return QStringLiteral("%1 of %2 loaded screenshots are not fully indexed for content search, so some matches may be "
                          "missing.")
        .arg(missing)
        .arg(total);
}

// The rows sit on both sides of each limit. Of 100, 9 missing is too few and 10 is enough. Of
// 2000, 19 missing is 0.95 percent and stays silent, while 20 is exactly one percent and warns. In
// the last row more is processed than loaded, which must not warn either.
INSTANTIATE_TEST_SUITE_P(Table, SearchCoverageWarningTest,
                         testing::Values(SearchWarningCase{0, 0, std::nullopt}, SearchWarningCase{100, 91, std::nullopt},
                                         SearchWarningCase{100, 90, warningFor(10, 100)},
                                         SearchWarningCase{2000, 1981, std::nullopt},
                                         SearchWarningCase{2000, 1980, warningFor(20, 2000)},
                                         SearchWarningCase{10, 0, warningFor(10, 10)},
                                         SearchWarningCase{5, 20, std::nullopt}));

// Photos that are switched off or fully loaded give no warning. Otherwise the warning names the
// loaded range if one can be told, and falls back to a general sentence if not.
TEST(PhotoCoverageWarning, NamesTheLoadedRangeWhenThereIsOne) {
    const QString partialOnly = QStringLiteral(
        "The photo library is only partially loaded right now, so older photos may still exist outside the current "
        "library view.");
    const auto withRange = [](const QString& range) {
        return QStringLiteral("The photo library is only partially loaded right now. The currently loaded photo range "
                              "covers ") +
               range + QStringLiteral(", and older photos may still exist outside that range.");
    };
    // Range and warning are separate expectations, because a range can exist where no warning is
    // due, as in the first two rows.
    struct Case {
        const char* name;
        bool enabled;
        bool loadedAll;
        std::optional<QDateTime> earliest;
        std::optional<QDateTime> latest;
        qint64 days;
        std::optional<QString> range;
        std::optional<QString> warning;
    };
    // 03:00 UTC on 6 March is still 5 March in New York.
    const Case cases[] = {
        {"Disabled", false, false, utc(2024, 3, 1, 12), utc(2024, 3, 5, 12), 5, QStringLiteral("3/1/24 to 3/5/24"), std::nullopt},
        {"AllLoaded", true, true, utc(2024, 3, 1, 12), utc(2024, 3, 5, 12), 5, QStringLiteral("3/1/24 to 3/5/24"), std::nullopt},
        {"SameLocalDay", true, false, utc(2024, 3, 5, 12), utc(2024, 3, 6, 3), 1, QStringLiteral("3/5/24"),
         withRange(QStringLiteral("3/5/24"))},
        {"TwoDays", true, false, utc(2024, 3, 1, 12), utc(2024, 3, 5, 12), 5, QStringLiteral("3/1/24 to 3/5/24"),
         withRange(QStringLiteral("3/1/24 to 3/5/24"))},
        {"OneDateAndDays", true, false, utc(2024, 3, 1), std::nullopt, 30, QStringLiteral("the last 30 days"),
         withRange(QStringLiteral("the last 30 days"))},
        {"OneDay", true, false, std::nullopt, std::nullopt, 1, QStringLiteral("the last 1 days"),
         withRange(QStringLiteral("the last 1 days"))},
        {"Nothing", true, false, std::nullopt, std::nullopt, 0, std::nullopt, partialOnly},
    };
    // The range text is made from dates only when both ends are known; two ends on one local day
    // give a single date. With an end missing it uses the number of loaded days, and with zero
    // days there is no range.
    for (const Case& c : cases) {
        AssistantLibraryCoverage coverage;
        coverage.photosLibraryEnabled = c.enabled;
        coverage.hasLoadedAllPhotos = c.loadedAll;
        coverage.earliestLoadedPhotoDate = c.earliest;
        coverage.latestLoadedPhotoDate = c.latest;
        coverage.photosLoadedDays = c.days;
        EXPECT_EQ(ScreenshotService::loadedRangeText(coverage, newYorkLocale), c.range) << c.name;
        EXPECT_EQ(ScreenshotService::photoCoverageWarning(coverage, newYorkLocale), c.warning) << c.name;
    }
}

TEST(LibraryStatus, FillsTheRecordFromBothSnapshots) {
    // The rig gets a fixed time, which comes back as updatedAt below. A real clock would make the
    // comparison of the whole record impossible.
    test::ServiceRig rig(utc(2024, 6, 15, 16, 30, 45), newYorkLocale);
    // 20 of 120 are missing, which passes both limits, so the coverage warning is expected as
    // well.
    AssistantLibraryCoverage coverage = counts(120, 100);
    coverage.photosLibraryEnabled = true;
    coverage.photosLoadedCount = 70;
    coverage.canLoadMorePhotos = true;
    coverage.isInitialPhotosLoad = true;
    // No photo dates are set, so the range has to be worded from this number: "the last 12 days".
    coverage.photosLoadedDays = 12;
    rig.library->coverage = coverage;
    models::SearchModelReadiness models;
    models.semantic.phase = models::SearchModelStatus::Phase::ready;
    models.visual.phase = models::SearchModelStatus::Phase::downloading;
    // A fraction of one; the readiness warning shows it as 42 %. The snapshot below has a separate
    // 42 that goes into the search part of the result.
    models.visual.progress = 0.42;
    rig.searchStatus->status = ScreenshotSearchStatusSnapshot{true, false, true, 11, 3, true, false, 42, models};

    const GlimmerdeckStatusResult status = blockingWait(rig.service->libraryStatus());
    GlimmerdeckStatusResult expected;
    expected.totalLoadedCount = 120;
    expected.processedLoadedCount = 100;
    expected.notFullyIndexedCount = 20;
    // Filled by position. The first false says that not all photos are loaded, which is what calls
    // for the photo warning.
    expected.photosLibrary = StatusPhotosLibrary{true, 70, false, true, true, 12, QStringLiteral("the last 12 days")};
    expected.search = StatusSearch{true, false, true, 11, 3, true, false, 42, QStringLiteral("ready"), QStringLiteral("downloading")};
    expected.searchCoverageWarning = warningFor(20, 120);
    expected.photoCoverageWarning = QStringLiteral(
        "The photo library is only partially loaded right now. The currently loaded photo range covers the last 12 "
        "days, and older photos may still exist outside that range.");
    expected.searchReadinessWarning =
        QStringLiteral("Visual search is not ready yet: the SigLIP 2 model is downloading (42 %)");
    expected.updatedAt = QStringLiteral("2024-06-15T16:30:45Z");
    // Compares the whole record at once. Fields not set above, such as indexingWarning, stand at
    // their defaults in the expected value.
    EXPECT_EQ(status, expected);
}

// Each kind of search names its state; the warning names every kind not ready yet, and is absent once
// both are. Text search needs neither model, so it is never named.
TEST(LibraryStatus, SaysWhichKindsOfSearchAreNotReadyYetAndWhy) {
    using Phase = models::SearchModelStatus::Phase;
    // The failure text is given to the semantic model only; the visual one gets an empty text in
    // every row.
    struct Case {
        const char* name;
        Phase semantic, visual;
        QString failure;
        const char* semanticState;
        const char* visualState;
        std::optional<QString> warning;
    };
    const Case cases[] = {
        {"nothing installed", Phase::notInstalled, Phase::notInstalled, {}, "notInstalled", "notInstalled",
         QStringLiteral("Semantic search is not ready yet: the text embedding model is not installed; Visual search is not "
                        "ready yet: the SigLIP 2 model is not installed")},
        {"text model failed", Phase::failed, Phase::ready, QStringLiteral("out of memory"), "failed", "ready",
         QStringLiteral("Semantic search is not ready yet: the text embedding model failed to load: out of memory")},
        {"SigLIP 2 loading", Phase::ready, Phase::loading, {}, "ready", "loading",
         QStringLiteral("Visual search is not ready yet: the SigLIP 2 model is loading (0 %)")},
        {"both ready", Phase::ready, Phase::ready, {}, "ready", "ready", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so no model state is left over from the row before.
        test::ServiceRig rig;
        // The progress is 0, which is why the loading row expects "(0 %)". The failure text shows
        // up only after "failed to load:".
        rig.searchStatus->status.modelReadiness.semantic = {models::SearchModelStatus::Search::semantic, c.semantic, 0, c.failure};
        rig.searchStatus->status.modelReadiness.visual = {models::SearchModelStatus::Search::visual, c.visual, 0, {}};
        const GlimmerdeckStatusResult status = blockingWait(rig.service->libraryStatus());
        EXPECT_EQ(status.search.semanticSearchState, QString::fromLatin1(c.semanticState));
        EXPECT_EQ(status.search.visualSearchState, QString::fromLatin1(c.visualState));
        // With both models unready the two sentences are joined by a semicolon, semantic first.
        // With both ready the warning is null, not an empty string.
        EXPECT_EQ(status.searchReadinessWarning, c.warning);
    }
}

// Files that are no images are handled, not missing: counted and named apart, left out of the count
// not fully indexed and of its warning. A full disk is said as the reason indexing waits.
TEST(LibraryStatus, FilesThatAreNoImagesAreCountedApartAndAFullDiskIsSaid) {
    test::ServiceRig rig;
    // The files run from s0 to s29. The service needs these assets to turn failed ids into file
    // names for the result.
    for (int i = 0; i < 30; ++i) rig.library->assets.append(test::fileShot(QStringLiteral("/shots/s%1.png").arg(i)));
    AssistantLibraryCoverage coverage = counts(30, 5);
    // The 22 failed ids are s8 to s29. With 5 processed, 30 - 5 - 22 = 3 remain as not fully
    // indexed.
    coverage.failedLoadedCount = 22;
    for (int i = 8; i < 30; ++i) coverage.failedAssetIDs.append(QStringLiteral("/shots/s%1.png").arg(i));
    rig.library->coverage = coverage;

    GlimmerdeckStatusResult status = blockingWait(rig.service->libraryStatus());
    EXPECT_EQ(status.notFullyIndexedCount, 3);
    EXPECT_EQ(status.searchCoverageWarning, std::nullopt); // 3 missing: fewer than 10
    EXPECT_EQ(status.failedLoadedCount, 22);
    // The list of names stops at 20 while the count stays at 22, so it ends with s27 and leaves
    // out s28 and s29.
    ASSERT_EQ(status.failedScreenshots.size(), 20); // the first 20 named, in library order
    EXPECT_EQ(status.failedScreenshots.front(), QStringLiteral("s8.png"));
    EXPECT_EQ(status.failedScreenshots.back(), QStringLiteral("s27.png"));
    EXPECT_EQ(status.indexingWarning, std::nullopt);

    // The fake holds its own copy of the coverage, so the changed record has to be assigned again
    // before the next call.
    coverage.isDiskFull = true;
    rig.library->coverage = coverage;
    status = blockingWait(rig.service->libraryStatus());
    EXPECT_EQ(status.indexingWarning, QStringLiteral("The disk is full; indexing is paused."));
}

// A screenshot whose visual vectors are missing counts as processed only while no visual model can make
// them: one that is ready or loading will, one that is missing, downloading or broken may not soon.
TEST(LibraryStatus, ScreenshotsWaitForTheirVisualVectorsWhileTheModelIsReadyOrLoading) {
    using Phase = models::SearchModelStatus::Phase;
    // Each row gives the processed count expected when all 6 screenshots are otherwise done but
    // only 2 have visual vectors.
    const struct {
        Phase visual;
        bool unavailable;
        qint64 processed;
    } cases[] = {
        {Phase::ready, false, 2},        {Phase::loading, false, 2},     {Phase::notInstalled, false, 6},
        {Phase::downloading, false, 6}, {Phase::failed, false, 6},      {Phase::notLoaded, false, 6},
        {Phase::ready, true, 6},
    };
    for (const auto& c : cases) {
        // Names the phase and the flag on failure, as the rows have no names of their own.
        SCOPED_TRACE(testing::Message() << "phase " << int(c.visual) << (c.unavailable ? ", unavailable" : ""));
        test::ServiceRig rig;
        // Coverage alone says that nothing is missing, so any lower processed count must come from
        // the visual vectors.
        rig.library->coverage = counts(6, 6);
        rig.searchStatus->status.siglip2IndexedAssetCount = 2;
        // Overrides the phase: a ready model marked unavailable gives 6 again, since waiting for
        // its vectors would leave 4 screenshots open.
        rig.searchStatus->status.siglip2Unavailable = c.unavailable;
        rig.searchStatus->status.modelReadiness.visual = {models::SearchModelStatus::Search::visual, c.visual, 0, {}};
        const GlimmerdeckStatusResult status = blockingWait(rig.service->libraryStatus());
        EXPECT_EQ(status.processedLoadedCount, c.processed);
        // The missing count must follow the adjusted figure, not the 6 in the coverage: with 2
        // processed it is 4.
        EXPECT_EQ(status.notFullyIndexedCount, 6 - c.processed);
    }
}

TEST(LibraryStatus, MoreProcessedThanLoadedCountsNoneMissing) {
    test::ServiceRig rig;
    // Here 5 - 8 would be -3; the missing count is held at zero, and no search warning is built
    // from it.
    rig.library->coverage = counts(5, 8);
    const GlimmerdeckStatusResult status = blockingWait(rig.service->libraryStatus());
    EXPECT_EQ(status.notFullyIndexedCount, 0);
    EXPECT_EQ(status.searchCoverageWarning, std::nullopt);
    EXPECT_EQ(status.photoCoverageWarning, std::nullopt);
}

} // namespace
} // namespace glimmerdeck::assistant
