#include "app/desktop/PhotosFolderWatch.h"

#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoAssetQuery.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace glimmerdeck::app {
namespace {

class ChangeCounter final : public platform::PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override { ++calls; }
    std::atomic<int> calls{0};
};

class PhotosFolderWatchTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        folder = path(QStringLiteral("Screenshots"));
        QDir().mkpath(folder);
        provider = std::make_shared<platform::LivePhotoAssetProvider>(
            folder, path(QStringLiteral("thumbnails")), [](const QByteArray& data, int) { return QImage::fromData(data); });
        provider->registerChangeObserver(observer);
    }
    void TearDown() override {
        provider->unregisterChangeObserver(observer);
        TempRootTest::TearDown();
    }

    void save(const QString& name) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name, "PNG"));
    }
    size_t listed() const { return provider->fetchAssets(platform::PhotoAssetQuery{}).size(); }
    bool toldOfAChangeAfter(int calls) {
        return test::waitUntil([&] { return observer.calls.load() > calls; });
    }

    QString folder;
    ChangeCounter observer;
    std::shared_ptr<platform::LivePhotoAssetProvider> provider;
};

// While the watch is held, a file saved into the folder is reported to the provider's observers and the
// next fetch lists it; once released, fetches list the folder every time again, so nothing is missed.
TEST_F(PhotosFolderWatchTest, ReportsChangesWhileHeldAndLeavesListingToFindThemOnceReleased) {
    save(QStringLiteral("first.png"));
    std::shared_ptr<void> watch = watchPhotosFolder(provider);
    ASSERT_TRUE(toldOfAChangeAfter(0)); // the start itself, for what changed before the watch
    EXPECT_EQ(listed(), 1U);

    const int beforeSave = observer.calls.load();
    save(QStringLiteral("second.png"));
    ASSERT_TRUE(toldOfAChangeAfter(beforeSave));
    EXPECT_EQ(listed(), 2U);

    watch.reset();
    save(QStringLiteral("third.png"));
    EXPECT_EQ(listed(), 3U);
}

// A file rewritten in place, with its name, date and pixel size kept, is reported like an arrival, and
// the next fetch lists it under its identifier with a new content revision.
TEST_F(PhotosFolderWatchTest, ReportsAFileRewrittenInPlaceWhichIsThenListedWithANewContentRevision) {
    save(QStringLiteral("shot.png"));
    std::shared_ptr<void> watch = watchPhotosFolder(provider);
    ASSERT_TRUE(toldOfAChangeAfter(0));
    const std::vector<platform::PhotoAsset> before = provider->fetchAssets(platform::PhotoAssetQuery{});
    ASSERT_EQ(before.size(), 1U);

    const int beforeRewrite = observer.calls.load();
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/shot.png"), "PNG"));
    QFile file(folder + QStringLiteral("/shot.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(toldOfAChangeAfter(beforeRewrite));
    const std::vector<platform::PhotoAsset> after = provider->fetchAssets(platform::PhotoAssetQuery{});
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after[0].localIdentifier, before[0].localIdentifier);
    EXPECT_EQ(after[0].pixelWidth, before[0].pixelWidth);
    EXPECT_NE(after[0].contentRevision, before[0].contentRevision);
}

} // namespace
} // namespace glimmerdeck::app
