#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "sources/ScreenshotLibrary.h"
#include "support/LoggedTempRootTest.h"
#include "ui/models/PhotoLibraryViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui::test {
namespace {

using Change = sources::PhotosLoadingChange;

// The view model over a library of its own, on a settings file in the temporary root.
class PhotoLibraryViewModelTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        sources::ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = std::make_shared<Settings>(path(QStringLiteral("library.ini")));
        dependencies.clock = std::make_shared<VirtualClock>();
        library = std::make_unique<sources::ScreenshotLibrary>(nullptr, std::move(dependencies));
        viewModel = std::make_unique<PhotoLibraryViewModel>(*library);
    }
    void TearDown() override {
        viewModel.reset();
        library.reset();
        LoggedTempRootTest::TearDown();
    }

    std::unique_ptr<sources::ScreenshotLibrary> library;
    std::unique_ptr<PhotoLibraryViewModel> viewModel;
};

TEST_F(PhotoLibraryViewModelTest, ReadsTheLibraryAndPassesOnEachOfItsChanges) {
    QSignalSpy assets(viewModel.get(), &PhotoLibraryViewModel::assetsChanged);
    QSignalSpy count(viewModel.get(), &PhotoLibraryViewModel::photosLibraryCountChanged);
    QSignalSpy enabled(viewModel.get(), &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged);

    library::ScreenshotSourceSet screenshots;
    screenshots.append(library::CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("a.png")))));
    library->setAssets(screenshots);
    library->setPhotosLibraryCount(3);
    library->setPhotosLibraryCount(3);
    library->setPhotosLibraryEnabled(true);

    EXPECT_EQ(assets.count(), 1);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(viewModel->assets(), screenshots);
    EXPECT_EQ(viewModel->property("photosLibraryCount").toLongLong(), 3);
    EXPECT_TRUE(viewModel->isPhotosLibraryEnabled());
}

TEST_F(PhotoLibraryViewModelTest, TheLoadingFlagsFollowTheLibrarysLoadingState) {
    QSignalSpy loadingMore(viewModel.get(), &PhotoLibraryViewModel::isLoadingMorePhotosChanged);
    QSignalSpy mode(viewModel.get(), &PhotoLibraryViewModel::activePhotosPaginationModeChanged);

    library->setPhotosLoadingState(Change::beginPagination(sources::PhotosPaginationMode::loadMore));

    EXPECT_EQ(loadingMore.count(), 1);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(viewModel->isLoadingMorePhotos());
    EXPECT_EQ(viewModel->activePhotosPaginationMode(), sources::PhotosPaginationMode::loadMore);
}

} // namespace
} // namespace glimmerdeck::ui::test
