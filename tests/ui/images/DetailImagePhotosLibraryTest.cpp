/*
 * Follows one screenshot from a library folder through the provider and the Photos service into
 * the coordinator's cache, and again after the file is rewritten. The fixture connects these parts
 * and installs the service as the shared one. The test then makes the provider list the folder
 * again, which is how the change reaches the coordinator.
 */
#include "ui/images/DetailImageCoordinator.h"

#include "core/Settings.h"
#include "platform/imagesource/ImageSource.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "ui/images/DetailImageRig.h"

#include <QDir>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::rigs {
namespace {

using glimmerdeck::test::waitUntil;

// The whole road on a real library folder: the production load through the Photos service, the
// provider's change observation, and a screenshot rewritten in the folder.
class DetailImagePhotosLibraryTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder()));
        // The file is written before the provider exists, so its first listing already contains
        // the screenshot.
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(300, 200), shotFile());
        provider = std::make_shared<platform::LivePhotoAssetProvider>(
            folder(), path(QStringLiteral("thumbnails")), [](const QByteArray& data, int maxPixelSize) {
                return platform::ImageSource::fromData(data).createThumbnail(maxPixelSize, true);
            });
        service = std::make_shared<sources::PhotosProviderLibraryService>(sources::PhotosProviderLibraryService::Dependencies{
            provider, Clock::system(), std::make_shared<Settings>(path(QStringLiteral("settings.ini"))), [] { return true; }});
        // The coordinator is never given the service, so it has to be installed as the shared one
        // before a load runs.
        library::PhotosLibraryService::setShared(service);
    }
    // The shared service is cleared first so no later test picks it up, then background work is
    // drained before the base class ends the temporary folder.
    void TearDown() override {
        library::PhotosLibraryService::setShared(nullptr);
        glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    QString folder() const { return path(QStringLiteral("Screenshots")); }
    QString shotFile() const { return folder() + QStringLiteral("/shot.png"); }

    std::shared_ptr<platform::LivePhotoAssetProvider> provider;
    std::shared_ptr<sources::PhotosProviderLibraryService> service;
};

TEST_F(DetailImagePhotosLibraryTest, AScreenshotRewrittenInTheLibraryIsLoadedAgain) {
    const auto listed = provider->fetchAssets(platform::PhotoAssetQuery::screenshots());
    ASSERT_EQ(listed.size(), 1u);
    const auto item = service->fetchAsset(listed.front().localIdentifier);
    ASSERT_TRUE(item);
    const ScreenshotSource shot(*item);

    DetailImageCoordinator::Configuration configuration;
    // Connects change notices to the same provider that the service reads from; with another one
    // the rewrite would go unnoticed.
    configuration.photos = DetailImageCoordinator::PhotosHooks::forProvider(provider);
    configuration.clock = std::make_shared<VirtualClock>();
    auto coordinator = std::make_unique<DetailImageCoordinator>(std::move(configuration));
    coordinator->updateVisibleAssets({shot}, detailSize);
    EXPECT_TRUE(coordinator->snapshot().isPhotosObserverRegistered);
    ASSERT_TRUE(waitUntil([&] { return coordinator->cachedImage(shot, detailSize).has_value(); }));
    // The source is smaller than the 1400 asked for and keeps its size, as it is not scaled up.
    EXPECT_EQ(coordinator->cachedImage(shot, detailSize)->size(), QSize(300, 200));

    // Rewritten with other content and size; the next listing of the library sees it.
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(420, 200, Qt::green, Qt::yellow), shotFile());
    provider->fetchAssets(platform::PhotoAssetQuery::screenshots());
    // Between the drop and the new load there may be no image, so the optional is tested first.
    // The unchanged shot is used for lookup, and the new width shows that its picture was
    // replaced.
    ASSERT_TRUE(waitUntil([&] {
        const auto cached = coordinator->cachedImage(shot, detailSize);
        return cached && cached->size() == QSize(420, 200);
    }));
    const QImage reloaded = *coordinator->cachedImage(shot, detailSize);
    // A pixel near the left edge, in the half that is now green, shows that the content is new as
    // well as the size.
    EXPECT_EQ(QColor(reloaded.pixel(2, 100)), QColor(Qt::green));

    coordinator.reset(); // unregisters from the provider before it goes
}

} // namespace
} // namespace glimmerdeck::ui::rigs
