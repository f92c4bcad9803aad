/*
 * Tests how the startup preview picks its first page of screenshots. A view mode and an optional
 * selected folder become a scope, newestAssets() sorts and cuts a candidate set, and folderPage()
 * applies accessible folders and a scope to file candidates. The sources are made in memory with
 * given dates, so the expected order does not depend on files on disk. Cancellation is tested for
 * both selections, which respond to it differently.
 */
#include "library/CanonicalFileURL.h"
#include "sources/FolderKey.h"
#include "sources/StartupBrowsePreview.h"
#include "support/TempRoot.h"
#include "support/processing/TestScreenshots.h"

#include "ScreenshotSourceSets.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using library::ViewMode;
using processing::test::idsOf;
using sources::rigs::sourceSet;

// A fixed instant, so that dates in the tests differ by exact days or seconds.
const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());

ScreenshotSource photo(const QString& identifier, std::optional<QDateTime> created) {
    return library::PhotosAsset{identifier, std::move(created), 10, 10};
}

ScreenshotSource file(const QString& path, std::optional<QDateTime> created) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::move(created), 1, std::nullopt);
}

TEST(StartupBrowsePreviewTest, ScopeOfEachViewMode) {
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/shots"));
    const QUrl selected = QUrl::fromLocalFile(QStringLiteral("/picked"));
    EXPECT_EQ(StartupBrowsePreview::makeScope(ViewMode::folder(folder), std::nullopt).folder, folder);
    // The selected folder wins over the folder of the view, and the next line shows that it also
    // narrows a view that has no folder.
    EXPECT_EQ(StartupBrowsePreview::makeScope(ViewMode::folder(folder), selected).folder, selected);
    EXPECT_EQ(StartupBrowsePreview::makeScope(ViewMode::allScreenshots(), selected).folder, selected);
    EXPECT_TRUE(StartupBrowsePreview::makeScope(ViewMode::photosLibrary(), std::nullopt).photosOnly);
    EXPECT_FALSE(StartupBrowsePreview::makeScope(ViewMode::allScreenshots(), std::nullopt).photosOnly);
    EXPECT_FALSE(StartupBrowsePreview::makeScope(ViewMode::allScreenshots(), std::nullopt).earliestDate);

    // The scope reads the current time itself, so the exact date is unknown here. Taking the time
    // before and after the call gives bounds that it must lie between.
    const QDateTime before = QDateTime::currentDateTime().addDays(-7);
    const auto recent = StartupBrowsePreview::makeScope(ViewMode::recent(), std::nullopt);
    const QDateTime after = QDateTime::currentDateTime().addDays(-7);
    ASSERT_TRUE(recent.earliestDate);
    EXPECT_GE(*recent.earliestDate, before);
    EXPECT_LE(*recent.earliestDate, after);
}

TEST(StartupBrowsePreviewTest, NewestSelectionOrdersByDateThenIdAndKeepsTheLimit) {
    // Given out of order, with "a" and "b" sharing a date so that only the id can decide between
    // them, and one photo without a date, which is expected last.
    const ScreenshotSourceSet mixed = sourceSet({photo(QStringLiteral("undated"), std::nullopt), photo(QStringLiteral("b"), base),
                                             photo(QStringLiteral("old"), base.addDays(-1)), photo(QStringLiteral("a"), base),
                                             photo(QStringLiteral("new"), base.addDays(1))});
    EXPECT_EQ(idsOf(StartupBrowsePreview::newestAssets(mixed, {}, 48)),
              (QStringList{"photos://new", "photos://a", "photos://b", "photos://old", "photos://undated"}));
    EXPECT_EQ(idsOf(StartupBrowsePreview::newestAssets(mixed, {}, 2)), (QStringList{"photos://new", "photos://a"}));
    EXPECT_TRUE(StartupBrowsePreview::newestAssets(mixed, {}, 0).isEmpty());
    // The filter applies before the limit: with "b" rejected, "old" moves up to fill the third
    // place.
    const auto notB = [](const ScreenshotSource& s) { return s.id() != QStringLiteral("photos://b"); };
    EXPECT_EQ(idsOf(StartupBrowsePreview::newestAssets(mixed, notB, 3)), (QStringList{"photos://new", "photos://a", "photos://old"}));

    ScreenshotSourceSet hundred;
    // Zero-padded names p000 to p099, each a second newer than the one before. The newest 48
    // therefore run from p099 down to p052, since 99 - 47 = 52.
    for (int i = 0; i < 100; ++i) hundred.append(photo(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), base.addSecs(i)));
    const auto newest = StartupBrowsePreview::newestAssets(hundred, {}, 48);
    ASSERT_EQ(newest.size(), 48u);
    EXPECT_EQ(newest[0].id(), QStringLiteral("photos://p099"));
    EXPECT_EQ(newest[47].id(), QStringLiteral("photos://p052"));

    // A cancelled selection returns an empty list here, while folderPage() below throws
    // CancellationError.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(StartupBrowsePreview::newestAssets(hundred, {}, 48, cancelled.token()).isEmpty());
}

class StartupBrowseFolderPageTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Only folders are created; the images named in the test never exist on disk.
        for (const char* folder : {"a/inner", "b"}) QDir().mkpath(path(QString::fromLatin1(folder)));
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
    // The path is made canonical just as the expected ids are, so both agree even if the temporary
    // root is reached through a link.
    ScreenshotSource shot(const char* relative, QDateTime created) const {
        return file(library::canonicalFilePath(path(QString::fromLatin1(relative))), created);
    }
};

TEST_F(StartupBrowseFolderPageTest, TakesTheNewestOfTheAccessibleFoldersWithinTheScope) {
    // The photo is newer than every file, so it would head any page that let photos in. It is
    // expected in none of them.
    const ScreenshotSourceSet candidates = sourceSet({shot("a/old.png", base.addDays(-10)), shot("a/inner/new.png", base),
                                                  shot("b/newest.png", base.addDays(1)), shot("a/mid.png", base.addDays(-1)),
                                                  photo(QStringLiteral("p"), base.addDays(2))});
    const QList<QUrl> folders{url("a"), url("b")};
    // Accessible folders are looked up by folder key, not by the URL as given.
    const QSet<QUrl> onlyA{sources::folderKey(url("a"))};
    const auto page = [&](const QSet<QUrl>& accessible, StartupBrowsePreview::Scope scope) {
        return idsOf(StartupBrowsePreview::folderPage(folders, candidates, accessible, scope, {}));
    };
    const auto id = [this](const char* relative) { return library::canonicalFilePath(path(QString::fromLatin1(relative))); };

    // Files in subfolders count as part of the folder: "a/inner/new.png" appears although only "a"
    // is listed.
    EXPECT_EQ(page(onlyA, {}), (QStringList{id("a/inner/new.png"), id("a/mid.png"), id("a/old.png")}));
    EXPECT_EQ(page(QSet<QUrl>(onlyA).unite({sources::folderKey(url("b"))}), {}),
              (QStringList{id("b/newest.png"), id("a/inner/new.png"), id("a/mid.png"), id("a/old.png")}));
    // Being listed in the folders is not enough; with no accessible folder the page is empty.
    EXPECT_TRUE(page({}, {}).isEmpty());
    EXPECT_EQ(page(onlyA, {url("a/inner"), false, std::nullopt}), (QStringList{id("a/inner/new.png")}));
    // The earliest date is inclusive: "mid.png" lies exactly on it and stays, while "old.png",
    // nine days earlier, drops out.
    EXPECT_EQ(page(onlyA, {std::nullopt, false, base.addDays(-1)}), (QStringList{id("a/inner/new.png"), id("a/mid.png")}));
    // A photos-only scope empties the page even though the candidates hold a photo, because this
    // page is for files.
    EXPECT_TRUE(page(onlyA, {std::nullopt, true, std::nullopt}).isEmpty());

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(StartupBrowsePreview::folderPage(folders, candidates, onlyA, {}, cancelled.token()), CancellationError);
}

} // namespace
} // namespace glimmerdeck::sources
