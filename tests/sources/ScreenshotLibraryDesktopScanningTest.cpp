#include "ScreenshotLibraryRig.h"

#include "sources/BookmarkHelper.h"
#include "support/TestImages.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;

namespace {

using namespace std::chrono_literals;

// The virtual clock, running `onFirstWallReading` right after the wall time is first read: the test's
// way into the middle of a scan that reads the time once.
class FirstReadingClock final : public Clock {
public:
    explicit FirstReadingClock(std::shared_ptr<VirtualClock> inner) : m_inner(std::move(inner)) {}

    Nanoseconds continuousNow() const override { return m_inner->continuousNow(); }
    Nanoseconds uptimeNow() const override { return m_inner->uptimeNow(); }
    QDateTime wallNow() const override {
        const QDateTime now = m_inner->wallNow();
        if (onFirstWallReading) std::exchange(onFirstWallReading, {})();
        return now;
    }
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token) override { return m_inner->sleep(duration, token); }
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token) override {
        return m_inner->sleepUntil(deadline, token);
    }

    mutable std::function<void()> onFirstWallReading;

private:
    std::shared_ptr<VirtualClock> m_inner;
};

class DesktopScanDateTest : public ScreenshotLibraryTest {
protected:
    ScreenshotLibrary& makeLibraryOnReadingClock() {
        ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.clock = readingClock;
        screenshotLibrary = std::make_unique<ScreenshotLibrary>(nullptr, std::move(dependencies));
        return *screenshotLibrary;
    }
    void grantDesktop() {
        QDir().mkpath(path(QStringLiteral("Desktop")));
        settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey,
                          BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(path(QStringLiteral("Desktop")))));
    }
    QString writeOnDesktop(const QString& name) {
        const QString file = path(QStringLiteral("Desktop/") + name);
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), file, "png");
        return library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file))).id();
    }
    std::optional<QDateTime> stamped() const { return settings->dateValue(ScreenshotLibrary::lastDesktopScanDateKey); }

    std::shared_ptr<FirstReadingClock> readingClock = std::make_shared<FirstReadingClock>(clock);
};

} // namespace

TEST_F(DesktopScanDateTest, AScanThatCannotReadTheDesktopLeavesTheLastScanDate) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"no Desktop granted", [] {}},
        {"a bookmark that cannot be read",
         [this] { settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey, QByteArrayLiteral("no bookmark")); }},
        {"a stale bookmark",
         [this] {
             grantDesktop();
             ASSERT_TRUE(QDir().rename(path(QStringLiteral("Desktop")), path(QStringLiteral("Desktop.moved"))));
             QDir().mkpath(path(QStringLiteral("Desktop")));
         }},
        {"the Desktop gone from disk",
         [this] {
             grantDesktop();
             ASSERT_TRUE(QDir(path(QStringLiteral("Desktop"))).removeRecursively());
         }},
    };
    const QDateTime earlier = clock->wallNow().addDays(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        QDir(path(QStringLiteral("Desktop"))).removeRecursively();
        QDir(path(QStringLiteral("Desktop.moved"))).removeRecursively();
        c.arrange();
        settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, earlier);
        ScreenshotLibrary& library = makeLibrary();

        EXPECT_TRUE(library.fetchDesktopScreenshotSources().isEmpty());
        EXPECT_EQ(stamped(), earlier);
    }
}

TEST_F(DesktopScanDateTest, AScanStampsTheMomentItStartedSoAFileSavedMeanwhileIsNewToTheNextCheck) {
    grantDesktop();
    const QString before = writeOnDesktop(QStringLiteral("before.png"));
    ScreenshotLibrary& library = makeLibraryOnReadingClock();
    const QDateTime start = clock->wallNow();
    QString during;
    // The scan takes a minute, and a screenshot is saved as it begins.
    readingClock->onFirstWallReading = [&] {
        during = writeOnDesktop(QStringLiteral("during.png"));
        clock->advance(1min);
    };

    const library::ScreenshotSourceSet found = library.fetchDesktopScreenshotSources();

    EXPECT_EQ(idsOf(found).size(), 2);
    EXPECT_TRUE(idsOf(found).contains(before));
    EXPECT_TRUE(idsOf(found).contains(during)) << "the time is read before the Desktop is listed";
    EXPECT_EQ(stamped(), start);
    EXPECT_NE(stamped(), clock->wallNow()) << "not the scan's end";

    // A check that finds something stamps its own start the same way.
    settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, start.addYears(-100));
    const QDateTime checkStart = clock->wallNow();
    readingClock->onFirstWallReading = [&] { clock->advance(1min); };
    library.checkForNewDesktopScreenshots();
    EXPECT_EQ(idsOf(library.assets()).size(), 2);
    EXPECT_EQ(stamped(), checkStart);
}
