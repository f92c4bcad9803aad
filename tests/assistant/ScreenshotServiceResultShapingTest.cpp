/*
 * Checks how makeSearchResults turns one library match into the record handed to the assistant:
 * which text explains the match, which name and date it shows, and whether the OCR text goes
 * along. Each test builds a match with hit(), sends it through shape() and compares fields of the
 * returned SearchResult. shape() blocks until the asynchronous work has finished, so an error
 * thrown by the service surfaces in the test body. The rig's date table is set only in the last
 * test, where the match brings no date of its own.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

const QString instructions = QStringLiteral("Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app.");

// Takes the OCR text before the description, while the struct below is filled with the description
// first. Both have the same type, so a swap would compile and only fail in the assertions.
ScreenshotSearchResult hit(library::ScreenshotSource asset, std::optional<QString> ocr,
                           std::optional<QString> description, std::optional<QString> createdAt = QStringLiteral("2024-01-02T03:04:05Z")) {
    // The name is a decoy: expected file names follow from the asset, so "ignored.png" must not
    // turn up in a result.
    return ScreenshotSearchResult{QStringLiteral("ignored.png"), std::move(description), std::move(ocr), 0.42, 6,
                                  std::move(createdAt), std::nullopt, std::move(asset)};
}

class ScreenshotServiceResultShapingTest : public testing::Test {
protected:
    // Passes the shared instructions text on each call, so a test can expect the very same text
    // back.
    ScreenshotService::SearchResult shape(ScreenshotSearchResult input, std::optional<QString> query,
                                          bool includeOCR = true) {
        return blockingWait(rig.service->makeSearchResults(std::move(input), std::move(query), instructions, includeOCR));
    }
    test::ServiceRig rig;
};

TEST_F(ScreenshotServiceResultShapingTest, ExplainsAnOCRMatch) {
    const auto result = shape(hit(photoShot(QStringLiteral("ABC"), utc(2024, 3, 5, 14, 7, 9)),
                                  QStringLiteral("Error 404 page"), QStringLiteral("a browser tab")),
                              QStringLiteral("error 404"));
    // Both query words occur in the OCR text and neither in "a browser tab", so the source can
    // only be the OCR text.
    EXPECT_EQ(result.matchSource, QStringLiteral("ocr"));
    // The terms keep the lower case of the query, while the snippet below keeps the capital E of
    // the matched text.
    EXPECT_EQ(result.matchedTerms, (QStringList{QStringLiteral("error"), QStringLiteral("404")}));
    EXPECT_EQ(result.matchSnippet, QStringLiteral("Error 404 page"));
    EXPECT_DOUBLE_EQ(result.score, 0.42); // the match's own score is not used
    // A photo has no file name to show, so one is built from its capture time: 14:07:09 becomes
    // 14.07.09.
    EXPECT_EQ(result.filename, QStringLiteral("Photos screenshot 2024-03-05 14.07.09"));
    EXPECT_EQ(result.assetId, QStringLiteral("photos://ABC"));
    EXPECT_EQ(result.sourceKind, QStringLiteral("photos"));
    EXPECT_EQ(result.instructions, instructions);
    EXPECT_EQ(result.createdAt, QStringLiteral("2024-01-02T03:04:05Z")); // taken as given, unchecked
    EXPECT_EQ(result.ocrText, QStringLiteral("Error 404 page"));
}

TEST_F(ScreenshotServiceResultShapingTest, NoMatchNoQueryNoDetails) {
    const auto asset = fileShot(QStringLiteral("/shots/x.png"));
    for (const std::optional<QString>& query : {std::optional<QString>(QStringLiteral("kitten")),
                                                std::optional<QString>(QStringLiteral("the and")),
                                                std::optional<QString>()}) {
        const auto result = shape(hit(asset, QStringLiteral("invoice total"), std::nullopt), query);
        EXPECT_EQ(result.matchSource, std::nullopt);
        EXPECT_EQ(result.matchSnippet, std::nullopt);
        EXPECT_TRUE(result.matchedTerms.isEmpty());
    }
    // A fetch by date passes no query even when the text would match.
    EXPECT_EQ(shape(hit(asset, QStringLiteral("kitten"), std::nullopt), std::nullopt).matchSource, std::nullopt);
}

TEST_F(ScreenshotServiceResultShapingTest, FileNameMatchQuotesTheCollapsedName) {
    // Neither OCR text nor description is given, which leaves the file name as the one place
    // "report" can match.
    const auto result = shape(hit(fileShot(QStringLiteral("/shots/Quarterly   Report.png")), std::nullopt, std::nullopt),
                              QStringLiteral("report"));
    EXPECT_EQ(result.matchSource, QStringLiteral("filename"));
    EXPECT_EQ(result.matchSnippet, QStringLiteral("Quarterly Report.png"));
    EXPECT_EQ(result.sourceKind, QStringLiteral("folder"));
}

TEST_F(ScreenshotServiceResultShapingTest, DescriptionsAreTrimmedAndOCRTextFollowsTheFlag) {
    const auto asset = fileShot(QStringLiteral("/shots/x.png"));
    const auto blank = shape(hit(asset, QStringLiteral("cat food"), QStringLiteral(" \n  ")), QStringLiteral("cat"), false);
    // A description of nothing but white space becomes an empty string, not null; a missing one
    // stays null, as checked further down.
    EXPECT_EQ(blank.description, QStringLiteral(""));
    EXPECT_EQ(blank.ocrText, std::nullopt);
    EXPECT_EQ(blank.matchSource, QStringLiteral("ocr")); // the hidden text still explains the hit
    EXPECT_EQ(shape(hit(asset, std::nullopt, std::nullopt), std::nullopt).description, std::nullopt);
    const QString longText = QString(500, QLatin1Char('x'));
    EXPECT_EQ(shape(hit(asset, longText, std::nullopt), std::nullopt).ocrText, longText); // whole, no cap
}

TEST_F(ScreenshotServiceResultShapingTest, AMissingCreatedAtTakesTheVerifiedCaptureDate) {
    const auto asset = fileShot(QStringLiteral("/shots/x.png"));
    // The match is built with a null createdAt, so the date has to come from this table and is
    // written in ISO form with a Z.
    rig.tableDates({{asset.id(), utc(2025, 3, 7, 14, 5, 9)}});
    EXPECT_EQ(shape(hit(asset, std::nullopt, std::nullopt, std::nullopt), std::nullopt).createdAt,
              QStringLiteral("2025-03-07T14:05:09Z"));
    // With the table emptied no date is left for the file, and shaping must throw instead of
    // returning a record without one.
    rig.tableDates({});
    try {
        shape(hit(asset, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
        FAIL() << "an undated screenshot was shaped";
    } catch (const ScreenshotError& error) {
        EXPECT_EQ(error.code(), ScreenshotError::Code::captureDateUnavailable);
    }
}

} // namespace
} // namespace glimmerdeck::assistant
