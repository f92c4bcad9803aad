// The Info tab's rows for Photos items and files, with and without a date, a size, a capture
// context and the hidden mark, and the pixel size read from a real file's header.
#include "ui/detail/DetailInfoRows.h"

#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using DetailInfoPair = std::pair<QString, QString>;

// Flattens the rows into label and value pairs so that one EXPECT_EQ can compare a whole list, its
// order and length included, with tables written as plain braces. Only these two fields take part
// in the comparison.
std::vector<DetailInfoPair> detailInfoPairs(const QList<DetailInfoRow>& rows) {
    std::vector<DetailInfoPair> pairs;
    for (const DetailInfoRow& row : rows) pairs.emplace_back(row.label, row.value);
    return pairs;
}

// A side of 0 stands for an unknown size here: the cases with 0 by 0 and with 2880 by 0 both
// expect no Size row.
library::ScreenshotSource detailInfoPhotos(std::optional<QDateTime> created, qint64 width, qint64 height) {
    library::PhotosAsset asset;
    asset.localIdentifier = QStringLiteral("ABC/L0/001");
    asset.creationDate = std::move(created);
    asset.pixelWidth = width;
    asset.pixelHeight = height;
    return asset;
}

// The paths in the table are plain strings; no file is written for them. The pixel size reaches
// the rows as an argument instead, so a file that cannot be read is played by passing no size.
library::ScreenshotSource detailInfoFile(const QString& path, std::optional<QDateTime> created) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::move(created), std::nullopt, std::nullopt);
}

// Keeps an absent text (nullopt) apart from an empty one (QString()). The table uses both, since
// either must leave its row out.
sources::ActiveWindowInfo detailInfoContext(std::optional<QString> app, std::optional<QString> window) {
    sources::ActiveWindowInfo info;
    info.applicationName = std::move(app);
    info.windowTitle = std::move(window);
    return info;
}

// The 31 seconds must not show up: 14:07:31 is expected as 2:07 PM.
const QDateTime kDetailInfoCaptured(QDate(2024, 3, 5), QTime(14, 7, 31), QTimeZone::utc());
// Locale and time zone are pinned, so the expected texts do not depend on the settings of the
// machine that runs the tests.
const platform::CalendarLocale kDetailInfoEnglish{QStringLiteral("en_US"), QStringLiteral("UTC")};
// The long date and the short time, as the locale joins them (a narrow no-break space before "PM").
const QString kDetailInfoEnglishDate = QStringLiteral("March 5, 2024 at 2:07\u202FPM");

// The full order is Captured, Source, File, Size, App, Window, Status; a row without a value is
// left out and the others close up.
TEST(DetailInfoRowsTest, ListsTheRowsThatApplyInOrder) {
    const QString hidden = QStringLiteral("Hidden from the library");
    // In the case with one side unknown the file size is 5 by 5, yet no Size row is expected: a
    // Photos item goes by its own dimensions and ignores that argument.
    const struct {
        const char* name;
        library::ScreenshotSource screenshot;
        std::optional<sources::ActiveWindowInfo> context;
        bool isHidden;
        std::optional<QSize> fileSize;
        std::vector<DetailInfoPair> rows;
    } cases[] = {
        {"Photos item without date or size", detailInfoPhotos(std::nullopt, 0, 0), std::nullopt, false, std::nullopt,
         {{"Source", "Screenshots"}}},
        {"Photos item with one side unknown", detailInfoPhotos(std::nullopt, 2880, 0), std::nullopt, false, QSize(5, 5),
         {{"Source", "Screenshots"}}},
        {"Photos item with everything", detailInfoPhotos(kDetailInfoCaptured, 2880, 1800),
         detailInfoContext(QStringLiteral("Files"), QStringLiteral("Pictures — Files")), true, std::nullopt,
         {{"Captured", kDetailInfoEnglishDate},
          {"Source", "Screenshots"},
          {"Size", "2880 \u00D7 1800"},
          {"App", "Files"},
          {"Window", "Pictures — Files"},
          {"Status", hidden}}},
        {"file with a date and a readable size", detailInfoFile(QStringLiteral("/home/u/Pictures/Shot 1.png"), kDetailInfoCaptured),
         std::nullopt, false, QSize(1440, 900),
         {{"Captured", kDetailInfoEnglishDate}, {"Source", "Pictures"}, {"File", "Shot 1.png"}, {"Size", "1440 \u00D7 900"}}},
        {"file whose header cannot be read", detailInfoFile(QStringLiteral("/home/u/Desktop/a.png"), std::nullopt),
         detailInfoContext(QStringLiteral("Terminal"), std::nullopt), false, std::nullopt,
         {{"Source", "Desktop"}, {"File", "a.png"}, {"App", "Terminal"}}},
        {"context with an empty application name", detailInfoFile(QStringLiteral("/home/u/Desktop/a.png"), std::nullopt),
         detailInfoContext(QString(), QStringLiteral("Inbox")), false, std::nullopt,
         {{"Source", "Desktop"}, {"File", "a.png"}, {"Window", "Inbox"}}},
        {"context with an empty window title, hidden", detailInfoFile(QStringLiteral("/home/u/Desktop/a.png"), std::nullopt),
         detailInfoContext(QStringLiteral("Editor"), QString()), true, std::nullopt,
         {{"Source", "Desktop"}, {"File", "a.png"}, {"App", "Editor"}, {"Status", hidden}}},
        {"file at the root", detailInfoFile(QStringLiteral("/a.png"), std::nullopt), std::nullopt, false, std::nullopt,
         {{"Source", "/"}, {"File", "a.png"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name "Screenshots" is given in every case but shown for Photos items only. A file
        // names its folder instead: "/home/u/Pictures/Shot 1.png" gives Source "Pictures" and File
        // "Shot 1.png", and "/a.png" gives Source "/".
        EXPECT_EQ(detailInfoPairs(makeDetailInfoRows(c.screenshot, QStringLiteral("Screenshots"), c.context, c.isHidden, c.fileSize, kDetailInfoEnglish)),
                  c.rows);
    }
}

TEST(DetailInfoRowsTest, TheStatusRowGoesWhenTheScreenshotIsShownAgain) {
    const library::ScreenshotSource screenshot = detailInfoPhotos(std::nullopt, 0, 0);
    // Status closes the list when the item is hidden, which is why the last row is looked at.
    EXPECT_EQ(makeDetailInfoRows(screenshot, QStringLiteral("Screenshots"), std::nullopt, true, std::nullopt, kDetailInfoEnglish).last(),
              (DetailInfoRow{QStringLiteral("Status"), QStringLiteral("Hidden from the library")}));
    // Without date, size, context and hidden mark, Source is the single row left.
    EXPECT_EQ(makeDetailInfoRows(screenshot, QStringLiteral("Screenshots"), std::nullopt, false, std::nullopt, kDetailInfoEnglish).size(), 1);
}

// One instant, 14:07 UTC, is shown three ways: 9:07 in New York, which is five hours behind on
// that day, and 15:07 in Berlin, one hour ahead. The language changes the order of the parts and
// the clock format as well.
TEST(DetailInfoRowsTest, TheCaptureDateFollowsTheLocaleAndTimeZone) {
    const struct {
        platform::CalendarLocale calendar;
        QString expected;
    } cases[] = {
        {kDetailInfoEnglish, kDetailInfoEnglishDate},
        {{QStringLiteral("en_US"), QStringLiteral("America/New_York")}, QStringLiteral("March 5, 2024 at 9:07\u202FAM")},
        {{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")}, QStringLiteral("5. März 2024 um 15:07")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calendar.localeId.toStdString() + " " + c.calendar.timeZoneId.toStdString());
        const QList<DetailInfoRow> rows =
            makeDetailInfoRows(detailInfoPhotos(kDetailInfoCaptured, 0, 0), QStringLiteral("Screenshots"), std::nullopt, false, std::nullopt, c.calendar);
        // This has to stop the test, because first() must not be called on an empty list.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), (DetailInfoRow{QStringLiteral("Captured"), c.expected}));
    }
}

// Unlike the row tests above, these cases read real files and so need the temporary root behind
// path().
class DetailImagePixelSizeTest : public glimmerdeck::test::TempRootTest {};

// The picture is twice as wide as high, so swapped sides would be noticed: orientation 6 means a
// quarter turn, and applying it would give 32 by 64.
TEST_F(DetailImagePixelSizeTest, ReadsTheStoredSizeFromTheHeader) {
    const QImage picture = glimmerdeck::test::twoToneImage(64, 32);
    glimmerdeck::test::writeImage(picture, path(QStringLiteral("flat.png")));
    glimmerdeck::test::writeBytes(path(QStringLiteral("turned.jpg")), glimmerdeck::test::jpegWithOrientation(picture, 6));
    // The large size stands in the header alone, so the expected answer has to come from there.
    glimmerdeck::test::writeBytes(path(QStringLiteral("claimed.png")), glimmerdeck::test::pngHeaderClaiming(5000, 3000));
    glimmerdeck::test::writeBytes(path(QStringLiteral("broken.png")), QByteArrayLiteral("no image here"));
    const struct {
        const char* file;
        std::optional<QSize> size;
    } cases[] = {
        {"flat.png", QSize(64, 32)},
        {"turned.jpg", QSize(64, 32)}, // as stored: the orientation is not applied
        {"claimed.png", QSize(5000, 3000)},
        {"broken.png", std::nullopt},
        {"missing.png", std::nullopt},
    };
    // "missing.png" is left unwritten on purpose: an absent file and one that is no image both
    // give nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(detailImagePixelSize(path(QString::fromUtf8(c.file))), c.size);
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
