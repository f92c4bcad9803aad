/*
 * Checks two ways of finding screenshots around a given one: the window of nearest captures in
 * time, and the list of related matches from a scripted finder. Six screenshots with fixed dates
 * are loaded in shuffled order, so a correct window has to come from sorting. One of them has no
 * date of its own and gets one only in tests that put it in the date table, which lets the same
 * set cover dated and undated behaviour. The last test calls the ordering function directly,
 * without the fixture.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

// Keeps the order of the references, so comparing the result checks the sequence as well as the
// members.
QStringList idsOf(const QList<ScreenshotReference>& references) {
    QStringList ids;
    for (const ScreenshotReference& reference : references) ids.append(reference.assetId);
    return ids;
}

// Returns the code of the ScreenshotError that the call throws. Other exception types pass through
// and fail the test by themselves.
ScreenshotError::Code codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ScreenshotError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no error";
    // Reached when nothing was thrown. The failure is already recorded; this value is there
    // because the function must return something, and no test here expects it.
    return ScreenshotError::Code::invalidDateQuery;
}

class ScreenshotServiceRelatedTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        // Library order is not capture order; /s/d and /s/c share their date.
        rig.library->assets = {c, a, f, d, b, e};
    }
    void TearDown() override {
        // The log harness was created from the temporary root's paths, so it is released before
        // the base class tears that root down.
        logs.reset();
        TempRootTest::TearDown();
    }
    ScreenshotContextWindowResult window(const QString& id, int before, int after, bool includeOCR = false) {
        return blockingWait(rig.service->contextWindow(id, before, after, includeOCR));
    }

    const library::ScreenshotSource a = fileShot(QStringLiteral("/s/a.png"), utc(2024, 1, 1));
    const library::ScreenshotSource b = photoShot(QStringLiteral("B"), utc(2024, 1, 2));
    const library::ScreenshotSource c = fileShot(QStringLiteral("/s/c.png"), utc(2024, 1, 3));
    const library::ScreenshotSource d = fileShot(QStringLiteral("/s/d.png"), utc(2024, 1, 3));
    // Built without a date. Tests that need it dated enter 4 January in the date table, which
    // places it between d and f.
    const library::ScreenshotSource e = photoShot(QStringLiteral("E"));
    const library::ScreenshotSource f = fileShot(QStringLiteral("/s/f.png"), utc(2024, 1, 5));
    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    test::ServiceRig rig;
};

// With e dated, the full order is a, b, c, d, e, f. The screenshots c and d tie on 3 January and
// are ordered by id, "/s/c.png" before "/s/d.png".
TEST_F(ScreenshotServiceRelatedTest, TheWindowFollowsCaptureTimeWithTiesByAssetId) {
    rig.tableDates({{e.id(), utc(2024, 1, 4)}});
    struct Case {
        QString target;
        int before;
        int after;
        QStringList earlier;
        QStringList later;
    };
    // Each side holds the nearest captures but is listed oldest first: three before f are c, d, e,
    // not a, b, c. Fewer are returned when the library runs out, as with 50 before f, which gives
    // five. Zero on both sides still returns the target.
    const Case cases[] = {
        {c.id(), 3, 3, {a.id(), b.id()}, {d.id(), e.id(), f.id()}},
        {d.id(), 1, 1, {c.id()}, {e.id()}},
        {a.id(), 3, 3, {}, {b.id(), c.id(), d.id()}},
        {f.id(), 3, 3, {c.id(), d.id(), e.id()}, {}},
        {f.id(), 50, 50, {a.id(), b.id(), c.id(), d.id(), e.id()}, {}},
        {d.id(), 0, 0, {}, {}},
    };
    for (const Case& k : cases) {
        const ScreenshotContextWindowResult result = window(k.target, k.before, k.after);
        EXPECT_EQ(result.target.assetId, k.target);
        EXPECT_EQ(idsOf(result.before), k.earlier) << k.target.toStdString();
        EXPECT_EQ(idsOf(result.after), k.later) << k.target.toStdString();
        // The target is not counted: three on each side of c finds two earlier and three later, so
        // the total is 5.
        EXPECT_EQ(result.totalFound, k.earlier.size() + k.later.size());
        EXPECT_EQ(result.suggestion,
                  QStringLiteral("These screenshots are nearest in capture time. Use `screenshots_related` when visual or "
                                 "semantic similarity matters more than chronology."));
    }
}

TEST_F(ScreenshotServiceRelatedTest, AnUndatedScreenshotIsLeftOutUnlessItIsTheTarget) {
    // Here e has no table entry, so it drops out of the later side: three were asked for, but d
    // and f are all that remain.
    const ScreenshotContextWindowResult result = window(c.id(), 3, 3);
    EXPECT_EQ(idsOf(result.before), (QStringList{a.id(), b.id()}));
    EXPECT_EQ(idsOf(result.after), (QStringList{d.id(), f.id()}));
    // All six library screenshots were asked for a date and e had none. The count is taken before
    // the windows below run, so it belongs to this first call alone.
    EXPECT_EQ(logs->messages().count(
                  QStringLiteral("MCP skipping screenshots without a capture date: requested=6, missing=1")),
              1);

    // A known target without a date and an id that is not in the library fail with different
    // codes, so a caller can tell them apart.
    EXPECT_EQ(codeOf([&] { window(e.id(), 3, 3); }), ScreenshotError::Code::captureDateUnavailable);
    EXPECT_EQ(codeOf([&] { window(QStringLiteral("/s/unknown.png"), 3, 3); }), ScreenshotError::Code::notFound);
}

TEST_F(ScreenshotServiceRelatedTest, ReferencesDescribeEachScreenshot) {
    rig.tableDates({{e.id(), utc(2024, 1, 4, 9, 30)}});
    rig.metadata->contexts.insert(e.id(), test::capturedIn(QStringLiteral("Browser"), QStringLiteral("https://example.org/page")));
    rig.metadata->infos.insert(e.id(), library::ScreenshotInfo{QStringLiteral("\n  A chart of sales.  \n")});
    // A description made of blanks is trimmed to an empty string and is still present. That
    // differs from f, which has no description entry and therefore no summary at all.
    rig.metadata->infos.insert(d.id(), library::ScreenshotInfo{QStringLiteral(" \n ")});
    rig.metadata->ocr.insert(e.id(), QString(150, QLatin1Char('x')));
    // One character over the limit: 151 characters become the first 147 plus three dots, 150 in
    // total. The 150 characters of e just above fit and stay whole.
    rig.metadata->ocr.insert(d.id(), QString(150, QLatin1Char('y')) + QStringLiteral("z"));
    rig.metadata->ocr.insert(f.id(), QString());

    const ScreenshotContextWindowResult result = window(e.id(), 1, 1, true);
    const ScreenshotReference expectedTarget{e.id(),
                                             QStringLiteral("Photos screenshot E"),
                                             QStringLiteral("photos"),
                                             QStringLiteral("2024-01-04T09:30:00Z"),
                                             QStringLiteral("Browser"),
                                             QStringLiteral("https://example.org/page"),
                                             QStringLiteral("A chart of sales."),
                                             QString(150, QLatin1Char('x'))};
    EXPECT_EQ(result.target, expectedTarget);
    ASSERT_EQ(result.before.size(), 1);
    const ScreenshotReference expectedBefore{d.id(),
                                             QStringLiteral("d.png"),
                                             QStringLiteral("folder"),
                                             QStringLiteral("2024-01-03T00:00:00Z"),
                                             std::nullopt,
                                             std::nullopt,
                                             QString(),
                                             QString(147, QLatin1Char('y')) + QStringLiteral("...")};
    EXPECT_EQ(result.before[0], expectedBefore);
    ASSERT_EQ(result.after.size(), 1);
    EXPECT_EQ(result.after[0].ocrPreview, std::nullopt); // an empty text is none
    EXPECT_EQ(result.after[0].summary, std::nullopt);

    // The text is still stored for e, so the missing preview comes from the includeOCR flag being
    // off.
    EXPECT_EQ(window(e.id(), 1, 1, false).target.ocrPreview, std::nullopt);
}

TEST_F(ScreenshotServiceRelatedTest, OcrPreviewsCountUserPerceivedCharacters) {
    rig.tableDates({{e.id(), utc(2024, 1, 4)}});
    // "e" with a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    // 150 characters are 300 code units here. Counting code units would shorten this text although
    // it fits, and cutting at 147 units would part the last "e" from its accent.
    rig.metadata->ocr.insert(e.id(), accented.repeated(150));
    rig.metadata->ocr.insert(d.id(), accented.repeated(151));
    const ScreenshotContextWindowResult result = window(e.id(), 1, 0, true);
    EXPECT_EQ(result.target.ocrPreview, accented.repeated(150));
    EXPECT_EQ(result.before[0].ocrPreview, accented.repeated(147) + QStringLiteral("..."));
}

// The finder's ranking is kept even though f was captured after a. The id that is not in the
// library is left out of both the list and the total, giving 2 and not 3.
TEST_F(ScreenshotServiceRelatedTest, RelatedKeepsTheMatchOrderAndDropsWhatIsNotLoaded) {
    rig.related->matches = {QStringLiteral("semantic"), {f.id(), QStringLiteral("/s/gone.png"), a.id()}};
    const RelatedScreenshotsResult result = blockingWait(rig.service->relatedScreenshots(c.id(), QStringLiteral("AuTo"), 5, false));
    // The mode is lowercased before the finder sees it, while the result below reports the mode
    // the finder answered with: "auto" was asked and "semantic" is returned.
    EXPECT_EQ(rig.related->askedModes, QStringList{QStringLiteral("auto")});
    EXPECT_EQ(result.source.assetId, c.id());
    EXPECT_EQ(idsOf(result.related), (QStringList{f.id(), a.id()}));
    EXPECT_EQ(result.totalFound, 2);
    EXPECT_EQ(result.mode, QStringLiteral("semantic"));
    EXPECT_EQ(result.suggestion,
              QStringLiteral("Use `screenshot_fetch` for details or `screenshot_open` to inspect any related screenshot."));
}

TEST_F(ScreenshotServiceRelatedTest, RelatedFailsForAnUnknownIdOrAnUndatedMatch) {
    rig.related->matches = {QStringLiteral("combined"), {e.id()}};
    EXPECT_EQ(codeOf([&] { blockingWait(rig.service->relatedScreenshots(QStringLiteral("photos://b"), QStringLiteral("auto"), 5, false)); }),
              ScreenshotError::Code::notFound);
    // Unlike the time window, which skips undated screenshots, this call fails as a whole when a
    // match has no date. The log line below counts two requested dates, the source c and its match
    // e.
    EXPECT_EQ(codeOf([&] { blockingWait(rig.service->relatedScreenshots(c.id(), QStringLiteral("similar"), 5, false)); }),
              ScreenshotError::Code::captureDateUnavailable);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("MCP capture-date integrity check failed: requested=2, missing=1")));
}

TEST(CapturedEarlier, OrdersByDateThenByAssetId) {
    // The ids run against the dates on purpose: the earlier screenshot has the later id. A
    // comparison by id alone would get the first two checks wrong.
    const auto early = fileShot(QStringLiteral("/s/z.png"));
    const auto late = fileShot(QStringLiteral("/s/a.png"));
    const auto undated = fileShot(QStringLiteral("/s/m.png"));
    const CaptureDateMap dates{{early.id(), utc(2024, 1, 1)}, {late.id(), utc(2024, 1, 2)}};
    EXPECT_TRUE(ScreenshotService::capturedEarlier(early, late, dates));
    EXPECT_FALSE(ScreenshotService::capturedEarlier(late, early, dates));
    // With equal dates the id decides, so "/s/a.png" now comes before "/s/z.png", the reverse of
    // the dated result.
    const CaptureDateMap tied{{early.id(), utc(2024, 1, 1)}, {late.id(), utc(2024, 1, 1)}};
    EXPECT_TRUE(ScreenshotService::capturedEarlier(late, early, tied));
    // A missing date on either side: by asset id.
    EXPECT_TRUE(ScreenshotService::capturedEarlier(late, undated, dates));
    EXPECT_TRUE(ScreenshotService::capturedEarlier(undated, early, dates));
    // A screenshot does not come before itself: the dates are equal and so are the ids.
    EXPECT_FALSE(ScreenshotService::capturedEarlier(early, early, dates));
}

} // namespace
} // namespace glimmerdeck::assistant
