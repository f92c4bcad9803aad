/*
 * Checks that the live eligibility rules read their three sources at the moment they are asked.
 * The test builds the rules once, then changes the Photos setting, the skip registry and the
 * failure registry behind them, and expects each new verdict without a rebuild. This works because
 * the fixture and the rules share the same objects through shared pointers.
 */
#include "support/processing/TestScreenshots.h"

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "processing/LivePhotosLibraryProvider.h"
#include "processing/LiveStateMachineDependencies.h"
#include "support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using Verdict = AssetEligibility::Verdict;

class LiveStateMachineDependenciesTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        settings = std::make_shared<Settings>(root() + QStringLiteral("/settings.ini"));
        // Built after settings, which it takes by dereferencing the pointer.
        failures = std::make_shared<PersistentCustomAssetFailureRegistry>(*settings, std::make_shared<VirtualClock>());
    }
    // A real file on disk, as the failure registry checks its size and modification time.
    library::CustomAsset writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The size passed on is that of the bytes just written, so the asset agrees with the file
        // on disk.
        return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, bytes.size(), std::nullopt);
    }

    std::shared_ptr<Settings> settings;
    std::shared_ptr<PersistentCustomAssetFailureRegistry> failures;
    ScreenshotWorkLedger ledger;
};

// The checks see the ledger's registry, the setting and the failure registry as they are when asked,
// not as they were when the bundle was built.
TEST_F(LiveStateMachineDependenciesTest, EligibilityFollowsTheSkipRegistryThePhotosSettingAndTheFailureRegistry) {
    const AssetEligibility eligibility =
        makeLiveAssetEligibility(ledger.skippedAssets, std::make_shared<LivePhotosLibraryProvider>(settings), failures);
    const library::ScreenshotSource photo = test::photoShot(QStringLiteral("A/L0/001"));
    const library::ScreenshotSource file = test::fileShot(QStringLiteral("a.png"));

    EXPECT_EQ(eligibility.evaluate(photo), Verdict::photosLibraryDisabled); // never set: off
    settings->setBool(LivePhotosLibraryProvider::enabledKey, true);
    EXPECT_EQ(eligibility.evaluate(photo), Verdict::eligible);
    settings->setBool(LivePhotosLibraryProvider::enabledKey, false);
    EXPECT_EQ(eligibility.evaluate(photo), Verdict::photosLibraryDisabled);

    EXPECT_EQ(eligibility.evaluate(file), Verdict::eligible);
    // Changes the shared set in place. Putting a new set behind ledger.skippedAssets would leave
    // the rules looking at the old one.
    ledger.skippedAssets->unite({file.id()});
    EXPECT_EQ(eligibility.evaluate(file), Verdict::skipListed);
    ledger.skippedAssets->clear();
    EXPECT_EQ(eligibility.evaluate(file), Verdict::eligible);

    // Twelve bytes here and thirteen in the rewrite below, so the size alone shows the change even
    // if both writes fall on the same modification time.
    const library::CustomAsset unreadable = writeFile(QStringLiteral("broken.png"), "not an image");
    EXPECT_FALSE(blockingWait(eligibility.shouldSkipPersistentFailure(unreadable)));
    // Recorded straight in the registry, not through the rules, so the next check proves that they
    // look it up again.
    blockingWait(failures->recordPermanentFailure(unreadable));
    EXPECT_TRUE(blockingWait(eligibility.shouldSkipPersistentFailure(unreadable)));
    // Rewritten with other content: processed afresh.
    EXPECT_FALSE(blockingWait(eligibility.shouldSkipPersistentFailure(writeFile(QStringLiteral("broken.png"), "a new picture"))));
}

} // namespace
} // namespace glimmerdeck::processing
