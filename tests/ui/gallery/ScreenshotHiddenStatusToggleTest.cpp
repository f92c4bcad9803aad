// The hidden mark a gallery cell's menu asks for, against a store whose writes wait for the test:
// the report follows a successful store only, a second toggle supersedes the first, and a failure is
// logged and reported to crash reporting without changing anything.
#include "ui/gallery/ScreenshotHiddenStatusToggle.h"

#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestGate.h"

#include "core/GlimmerdeckError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;

// A hidden-mark store whose writes each wait at their own gate; a write may be told to fail.
struct GatedHiddenStore {
    struct Write {
        QString assetID;
        bool hidden = false;
        std::shared_ptr<TestGate> gate;
        std::shared_ptr<std::optional<QString>> failure;
    };

    HiddenAssetController controller() {
        return HiddenAssetController{
            [](QString) -> QCoro::Task<bool> { co_return false; },
            [this](QString assetID, bool hidden) -> QCoro::Task<> {
                auto gate = std::make_shared<TestGate>();
                auto failure = std::make_shared<std::optional<QString>>();
                writes.push_back(Write{assetID, hidden, gate, failure});
                co_await gate->pass();
                if (*failure) throw GlimmerdeckError(**failure);
                stored.emplace_back(assetID, hidden);
            }};
    }

    std::vector<Write> writes;
    std::vector<std::pair<QString, bool>> stored;
};

class ScreenshotHiddenStatusToggleTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void TearDown() override {
        toggle.reset();
        for (auto& write : store.writes) write.gate->open();
        glimmerdeck::test::drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    void makeToggle() {
        toggle = std::make_unique<ScreenshotHiddenStatusToggle>(
            store.controller(), [this](const QString& id, bool hidden) { reports.emplace_back(id, hidden); });
    }

    GatedHiddenStore store;
    std::vector<std::pair<QString, bool>> reports;
    std::unique_ptr<ScreenshotHiddenStatusToggle> toggle;
    const QString asset = QStringLiteral("photos://A1");
};

TEST_F(ScreenshotHiddenStatusToggleTest, ReportsTheOppositeStatusOnceItIsStored) {
    makeToggle();
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 1; }));
    EXPECT_TRUE(store.writes[0].hidden);
    EXPECT_TRUE(toggle->isStoring(asset));
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty()); // nothing before the store

    store.writes[0].gate->open();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, (std::vector<std::pair<QString, bool>>{{asset, true}}));
    EXPECT_FALSE(toggle->isStoring(asset));
    // The logger writes the id as its placeholder.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("🔒 ThumbnailView.toggleHiddenStatus: asset=[ASSET_ID], newHiddenStatus=true")));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("🔒 ThumbnailView: calling onHiddenStatusChange callback, hasCallback=true")));

    // Shown hidden, it asks to show the screenshot again.
    toggle->toggle(asset, true);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 2; }));
    EXPECT_FALSE(store.writes[1].hidden);
    store.writes[1].gate->open();
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.back(), std::pair(asset, false));
}

TEST_F(ScreenshotHiddenStatusToggleTest, ASecondToggleBeforeTheFirstIsStoredHidesOnceAndReportsOnce) {
    makeToggle();
    // The cell still shows "visible" when the second request comes: both ask for hidden.
    toggle->toggle(asset, false);
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 2; }));
    EXPECT_TRUE(store.writes[0].hidden);
    EXPECT_TRUE(store.writes[1].hidden);

    // The first still reaches the store, but only the second reports.
    store.writes[0].gate->open();
    ASSERT_TRUE(waitUntil([&] { return store.stored.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(toggle->isStoring(asset));
    store.writes[1].gate->open();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, (std::vector<std::pair<QString, bool>>{{asset, true}}));

    // Another screenshot's toggle runs beside it untouched.
    const QString other = QStringLiteral("photos://B2");
    toggle->toggle(other, false);
    toggle->toggle(asset, true);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 4; }));
    store.writes[2].gate->open();
    store.writes[3].gate->open();
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), std::pair(other, true)), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), std::pair(asset, false)), 1);
}

TEST_F(ScreenshotHiddenStatusToggleTest, AFailedStoreIsLoggedAndReportedAndChangesNothing) {
    makeToggle();
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 1; }));
    *store.writes[0].failure = QStringLiteral("the cache database is read-only");
    store.writes[0].gate->open();
    // The logger writes the id as its placeholder; the error's description follows it.
    const auto failureLine = [](const QStringList& lines) {
        const QStringList failures = lines.filter(QStringLiteral("Failed to toggle hidden status for asset "));
        return failures.size() == 1 && failures.front().endsWith(QStringLiteral("the cache database is read-only"));
    };
    ASSERT_TRUE(waitUntil([&] { return failureLine(logMessages()); }));
    EXPECT_TRUE(failureLine(reportedErrors()));
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(toggle->isStoring(asset));

    // A superseded request that fails is silent.
    toggle->toggle(asset, false);
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 3; }));
    *store.writes[1].failure = QStringLiteral("superseded failure");
    store.writes[1].gate->open();
    store.writes[2].gate->open();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(logMessages().join('\n').contains(QStringLiteral("superseded failure")));
}

TEST_F(ScreenshotHiddenStatusToggleTest, SaysWhenNobodyListensAndStopsWithItsOwner) {
    toggle = std::make_unique<ScreenshotHiddenStatusToggle>(store.controller(), nullptr);
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 1; }));
    store.writes[0].gate->open();
    ASSERT_TRUE(waitUntil([&] { return logMessages().contains(
                                     QStringLiteral("🔒 ThumbnailView: calling onHiddenStatusChange callback, hasCallback=false")); }));

    // A store still running when the toggle goes reports nothing.
    makeToggle();
    toggle->toggle(asset, false);
    ASSERT_TRUE(waitUntil([&] { return store.writes.size() == 2; }));
    toggle.reset();
    store.writes[1].gate->open();
    ASSERT_TRUE(waitUntil([&] { return store.stored.size() == 2; }));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace glimmerdeck::ui::test
