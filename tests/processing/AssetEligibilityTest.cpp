/*
 * Evaluates a file and a Photos item against combinations of a skip list and the Photos switch.
 * The rules come in as callbacks, so the verdicts need neither a database nor settings.
 */
#include "processing/AssetEligibility.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::CustomAsset;
using library::PhotosAsset;
using library::ScreenshotSource;
using Verdict = AssetEligibility::Verdict;

// Both arguments are captured by value, so the returned object does not depend on the caller's
// variables. The third callback is a coroutine that answers false throughout.
AssetEligibility eligibility(QSet<QString> skipped, bool photosEnabled) {
    return AssetEligibility{
        [skipped](const QString& id) { return skipped.contains(id); },
        [photosEnabled] { return photosEnabled; },
        [](CustomAsset) -> QCoro::Task<bool> { co_return false; },
    };
}

TEST(AssetEligibilityTest, VerdictFollowsSkipListThenPhotosSwitch) {
    const ScreenshotSource file(CustomAsset(QStringLiteral("/shots/a.png"), QUrl::fromLocalFile(QStringLiteral("/shots/a.png")),
                                            std::nullopt, std::nullopt, std::nullopt));
    PhotosAsset photo;
    photo.localIdentifier = QStringLiteral("ABC/L0/001");
    const ScreenshotSource photos(photo);
    const QString photosId = QStringLiteral("photos://ABC/L0/001");

    struct Case {
        const char* name;
        ScreenshotSource source;
        QSet<QString> skipped;
        bool photosEnabled;
        Verdict expected;
    };
    // A file stays eligible with Photos off, as the switch concerns Photos items only. Where both
    // reasons apply, skipListed is the answer.
    const Case cases[] = {
        {"file, nothing set", file, {}, false, Verdict::eligible},
        {"file on the skip list", file, {file.id()}, true, Verdict::skipListed},
        {"photos enabled", photos, {}, true, Verdict::eligible},
        {"photos disabled", photos, {}, false, Verdict::photosLibraryDisabled},
        {"skip list wins over disabled photos", photos, {photosId}, false, Verdict::skipListed},
        {"another id on the skip list", photos, {file.id()}, true, Verdict::eligible},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eligibility(c.skipped, c.photosEnabled).evaluate(c.source), c.expected) << c.name;
    }
}

} // namespace
} // namespace glimmerdeck::processing
