// The detail view over the app's own parts, built as the app builds them: the capture context stored
// in a real cache database, the real related-screenshots search over generated models and a real
// vector store, the real detail-image coordinator decoding large generated PNG files, and a photo
// library item through the Photos service. What is checked is what a person sees in the panel.
#include "app/LiveScreenshotViewDependencies.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/AssetDateRecord.h"
#include "library/CustomAsset.h"
#include "library/PhotosLibraryService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/search/RelatedScreenshotsStack.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/TextImageFixtures.h"
#include "ui/detail/DetailImageSection.h"
#include "ui/detail/DetailInspector.h"
#include "ui/detail/RelatedThumbnailView.h"
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/detail/ScreenshotDetailView.h"
#include "ui/detail/SourceURLPill.h"
#include "ui/images/ScreenshotImageView.h"
#include "ui/images/ScreenshotThumbnailLoaderRelease.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace glimmerdeck::app {
namespace {

using glimmerdeck::test::waitUntil;
using library::ScreenshotSource;
using ui::DetailInfoRow;

// A fixed moment keeps the dates reproducible: the stored context, the folder asset dates and the
// library item's creation date are set from it, so their gaps (40 seconds, an hour, two days) hold
// on every run.
const QDateTime detailViewCaptureTime = QDateTime::fromSecsSinceEpoch(1'766'000'000, QTimeZone::utc());

// Drawn and written once per process, as the large ones take a while: screenshots with text on them.
struct DetailViewScreenshotFiles {
    // The folder lives as long as the shared static instance, so the paths below stay readable for
    // the whole process; its destructor removes the files.
    QTemporaryDir dir;
    QString invoice;      // 3840 × 2160, a document
    QString dashboard;    // 8000 × 6000, an app's window
    QStringList smallOnes; // 640 × 400 each: the same sitting, then the related ones and one unrelated
    QImage libraryItem;    // 2400 × 1600, the photo library's item

    // A function-local static is drawn at the first call, which comes from a fixture member's
    // initialiser while a test is being set up, and later calls return the same instance.
    static const DetailViewScreenshotFiles& shared() {
        static const DetailViewScreenshotFiles files;
        return files;
    }

private:
    DetailViewScreenshotFiles() {
        const QDir folder(dir.path());
        QDir().mkpath(folder.filePath(QStringLiteral("Screenshots")));
        // Returns the full path, so the caller can keep it in a member. The parent folder's name,
        // Screenshots, is also the Source row that the Info checks expect for these files.
        const auto write = [&](const QImage& image, const QString& name) {
            const QString file = folder.filePath(QStringLiteral("Screenshots/") + name);
            glimmerdeck::test::writeImage(image, file);
            return file;
        };
        // Text large enough to stay legible once fitted into the detail size.
        invoice = write(fixtures::renderLines({QStringLiteral("Invoice 2026-114"), QStringLiteral("Hosting account"),
                                               QStringLiteral("Total due: 1,240.00")},
                                              {3840, 2160}, false, 150)
                            .image,
                        QStringLiteral("invoice-4k.png"));
        dashboard = write(fixtures::renderLines({QStringLiteral("Quarterly dashboard"), QStringLiteral("Active users 48,210"),
                                                 QStringLiteral("Uptime 99.98%"), QStringLiteral("Open tickets 17")},
                                                {8000, 6000}, false, 400)
                              .image,
                          QStringLiteral("dashboard-huge.png"));
        // Kept in memory and not written to the folder: SetUp hands it to the scripted photo
        // provider, which is where the view has to get it from.
        libraryItem = fixtures::renderLines({QStringLiteral("Boarding pass"), QStringLiteral("Gate B22, seat 14A")},
                                            {2400, 1600}, false, 110)
                          .image;
        // The position of a caption is the index used in smallOnes and later in smallShots, so the
        // similar test relies on this order: 0 is the same sitting, 1 to 3 are related and 4 is
        // the unrelated one.
        const QStringList captions{QStringLiteral("Invoice page two"), QStringLiteral("Billing summary"),
                                   QStringLiteral("Payment receipt"), QStringLiteral("Account settings"),
                                   QStringLiteral("Holiday photos")};
        for (int n = 0; n < captions.size(); ++n) {
            smallOnes << write(fixtures::renderLines({captions[n]}, {640, 400}).image,
                               QStringLiteral("small-%1.png").arg(n));
        }
    }
};

// A point of the small vector space the test stores: `distance` (squared) from the unit vector on
// axis 0, offset along `offsetAxis`.
std::vector<float> detailViewNear(float distance, int offsetAxis) {
    // The offset is the square root, so the squared distance comes out as asked: 0.4 along axis 2
    // puts about 0.632 there, and 0.632² is 0.4 again. With axis 0 the distance is ignored and the
    // unit vector itself comes back. An axis must stay below 8, the length of the vector.
    std::vector<float> v(8, 0.0f);
    v[0] = 1.0f;
    if (offsetAxis > 0) v[static_cast<std::size_t>(offsetAxis)] = std::sqrt(distance);
    return v;
}

// The app's related search, counting the searches under way: the view does not wait for one it no
// longer needs, and the service's collaborators must stay until it is done.
QCoro::Task<search::RelatedScreenshotMatches> detailViewCountedSearch(
    std::shared_ptr<int> running, ui::ScreenshotDetailLoaderDependencies::RelatedScreenshots search, QString assetID,
    ScreenshotSource asset, int limit) {
    // The parameters are taken by value, so they live in the coroutine's frame and stay valid
    // across the suspension below, even if the view that asked is gone by then.
    ++*running;
    // Lowers the count in a destructor, so it falls on a normal return, on an exception and when
    // the suspended coroutine is destroyed. TearDown waits for zero and would time out if one of
    // these paths missed it.
    struct Ended {
        std::shared_ptr<int> running;
        ~Ended() { --*running; }
    } const ended{running};
    // The callable is the frame's own copy, so whatever it captured lasts until the awaited task
    // is done.
    auto finding = search(std::move(assetID), std::move(asset), limit);
    co_return co_await std::move(finding);
}

// Joins a temporary root with the related-search stack; the cache, the search service and the
// helpers that store vectors and recognised text come from these bases. A test stores its data
// first, then calls open(), then polls the panel through the shown… helpers, because images, rows
// and tiles arrive asynchronously.
class DetailViewRealPartsTest : public glimmerdeck::test::TempRootTest,
                                protected glimmerdeck::test::RelatedScreenshotsStack {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Has to come before the services below, which take the cache and the search service that
        // this builds.
        buildStack(root(), paths());
        for (const QString& file : DetailViewScreenshotFiles::shared().smallOnes) smallShots << fileShot(file);

        photosService = std::make_shared<sources::PhotosProviderLibraryService>(
            sources::PhotosProviderLibraryService::Dependencies{
                provider, clock, std::make_shared<Settings>(path(QStringLiteral("photos.ini"))), [] { return false; }});
        // Registers the service as the process-wide one. TearDown must clear it again, or the next
        // test would find this test's service there.
        library::PhotosLibraryService::setShared(photosService);
        // Uses the same identifier as the photo member, since both are built by libraryItem();
        // that is how the displayed item and the provider's image data meet.
        provider->addAsset(libraryItem(), DetailViewScreenshotFiles::shared().libraryItem);

        // The context can come only from what a test stored in the cache: asking for the window
        // capture service throws, so an attempt to capture would not pass unnoticed.
        contexts = std::make_shared<sources::ScreenshotContextService>(
            *cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
            []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("nothing is captured here"); });
        ui::DetailImageCoordinator::Configuration configuration;
        // The hooks go to the same scripted provider that holds the library item, so image
        // requests are recorded there and the arrow test can look them up.
        configuration.photos = ui::DetailImageCoordinator::PhotosHooks::forProvider(provider);
        configuration.clock = clock;
        detailImages = std::make_shared<ui::DetailImageCoordinator>(std::move(configuration));
        views = LiveScreenshotViewDependencies::make({
            .cache = *cache,
            .contexts = contexts,
            .related = service,
            .photosImages = photosService->loader(),
            .detailImages = detailImages,
            .workspace = {.open =
                              [this](const QUrl& url) {
                                  // Records the address instead of starting a browser, and reports
                                  // success to the caller. The lambda holds the fixture's pointer,
                                  // so it must not be called once the fixture is gone.
                                  opened.append(url);
                                  return true;
                              },
                          .reveal = {}},
        });
        // The init-capture copies the original search before the assignment replaces it, so the
        // wrapper calls the real one and not itself. The lambda is no coroutine: it passes copies
        // on to one, whose frame then owns them, so nothing depends on the lambda's own lifetime.
        views.detailLoader.relatedScreenshots = [running = searchesRunning, search = views.detailLoader.relatedScreenshots](
                                                    QString assetID, ScreenshotSource asset, int limit) {
            return detailViewCountedSearch(running, search, std::move(assetID), std::move(asset), limit);
        };
    }
    void TearDown() override {
        // The view goes first, while everything it uses still exists. Its searches and thumbnail
        // loaders may still be finishing, which the next two waits cover before any service is
        // taken down.
        view.reset();
        EXPECT_TRUE(waitUntil([&] { return *searchesRunning == 0; }));
        EXPECT_TRUE(waitUntil([] { return ui::ScreenshotThumbnailLoaderRelease::releasingCount() == 0; }));
        glimmerdeck::test::drainBackgroundWork();
        // Drops the shared pointers and callbacks held in the dependencies; otherwise the resets
        // below would leave the coordinator and the context service alive.
        views = {};
        detailImages.reset();
        contexts.reset();
        // The process-wide reference is cleared and background work drained before the fixture
        // lets go of its own.
        library::PhotosLibraryService::setShared(nullptr);
        glimmerdeck::test::drainBackgroundWork();
        photosService.reset();
        // Comes after the context service is reset, because that service was built on a reference
        // to the cache.
        tearDownStack();
        TempRootTest::TearDown();
    }

    static ScreenshotSource fileShot(const QString& file) {
        return ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file)));
    }
    // Called twice, for the photo member and for the provider, and gives equal values each time.
    // The pixel size has to match the drawn 2400 × 1600 image, since the Info tab is expected to
    // show it.
    static platform::PhotoAsset libraryItem() {
        platform::PhotoAsset item;
        item.localIdentifier = QStringLiteral("LIBRARY-ITEM-1");
        item.creationDate = detailViewCaptureTime.addDays(-2);
        item.pixelWidth = 2400;
        item.pixelHeight = 1600;
        item.relativePath = QStringLiteral("library-item.png");
        return item;
    }

    // The invoice was taken from a web page, whose window the capture recorded.
    void storeInvoiceContext() {
        // The address carries a query on purpose of the pill check: the text under the image
        // leaves out ?page=2, while the click has to open it.
        sources::ScreenshotContext context{detailViewCaptureTime, QStringLiteral("Web Browser"),
                                           QStringLiteral("org.example.browser"),
                                           QStringLiteral("https://accounts.example.com/invoices/2026?page=2"),
                                           QStringLiteral("Invoices — Accounts"),
                                           sources::ScreenshotContextCaptureSource::matchedFolderEvent};
        // Filed under the screenshot's id in the context service's own table, where the service
        // looks it up. The wait makes sure the record is there before the view opens.
        blockingWait(cache->setCodableValue(context, invoice.id(), sources::ScreenshotContextService::tableName));
    }

    ui::ScreenshotDetailView::Dependencies dependencies() {
        ui::ScreenshotDetailView::Dependencies made;
        made.views = views;
        // Captures the provider by value, so the callback does not depend on the fixture. An
        // identifier the provider does not know gives nullopt.
        made.fetchPhotosScreenshot = [provider = provider](const QString& localIdentifier) -> std::optional<ScreenshotSource> {
            const auto found = provider->fetchAssets(std::vector<QString>{localIdentifier});
            if (found.empty()) return std::nullopt;
            return ScreenshotSource(sources::snapshotOf(found.front()));
        };
        made.browseAssets = [this] {
            library::ScreenshotSourceSet set;
            // This order is the one the arrow keys step through: invoice, dashboard, photo, with
            // the photo as the end of the list.
            for (const ScreenshotSource& shot : {invoice, dashboard, photo}) set.append(shot);
            return set;
        };
        made.clock = clock;
        // The photo's Source row is expected to show this name, as the item has no folder file to
        // take one from.
        made.photosLibraryName = QStringLiteral("Screenshots");
        return made;
    }
    ui::ScreenshotDetailView& open(const ScreenshotSource& shot) {
        view = std::make_unique<ui::ScreenshotDetailView>(shot, std::nullopt, dependencies());
        view->resize(1200, 820);
        // The widgets must really be shown, because isVisible() on the source pill is false as
        // long as its window is hidden.
        view->show();
        QApplication::setActiveWindow(view.get());
        return *view;
    }

    // The detail image the panel paints for the shown screenshot, once it is that screenshot's own.
    const QImage& shownImage(const ScreenshotSource& shot) {
        // Both conditions are needed: after a step to another screenshot the section may still
        // hold the previous picture, and the id tells them apart. The returned reference points
        // into the view, so a test that goes on to change the view should keep a copy.
        EXPECT_TRUE(waitUntil([&] {
            return view->imageSection().content() == ui::DetailImageSection::Content::image &&
                   view->loader().imageAssetID() == shot.id();
        })) << shot.id().toStdString();
        return view->imageSection().imageView().image();
    }

    // The Info grid as shown: each label with its value, Captured left out (it is the machine's local time).
    QList<DetailInfoRow> shownInfo() {
        QList<DetailInfoRow> rows;
        QWidget* content = view->inspector()->scroller()->widget();
        const auto labels = content->findChildren<QLabel*>(QStringLiteral("detailInspectorLabel"));
        const auto values = content->findChildren<QTextEdit*>(QStringLiteral("detailInspectorValue"));
        EXPECT_EQ(labels.size(), values.size());
        // Labels and values are paired by position. If the counts differ, the check above reports
        // it and the shorter list bounds the loop, so no index runs past the end.
        for (qsizetype n = 0; n < std::min(labels.size(), values.size()); ++n) {
            if (labels[n]->text() != QStringLiteral("Captured")) rows << DetailInfoRow{labels[n]->text(), values[n]->toPlainText()};
        }
        return rows;
    }
    // Tolerates an inspector or scroller that does not exist yet, so it can be polled while the
    // panel is being built. shownInfo() has no such guard and should be called after this has
    // held.
    bool infoShows(const QString& label, const QString& value) {
        return view->inspector() && view->inspector()->scroller() && shownInfo().contains(DetailInfoRow{label, value});
    }

    // The Similar sections top to bottom: the title, then the ids of the made tiles row by row.
    QList<std::pair<QString, QStringList>> shownSimilar() {
        QList<std::pair<QString, QStringList>> sections;
        QWidget* content = view->inspector()->scroller()->widget();
        // Walks the layout to get the sections in their order on screen. Items without a widget,
        // such as spacers, give null and are skipped, as are hidden sections.
        for (int index = 0; index < content->layout()->count(); ++index) {
            QWidget* part = content->layout()->itemAt(index)->widget();
            if (!part || part->objectName() != QStringLiteral("detailInspectorSection") || !part->isVisibleTo(view.get()))
                continue;
            const QString title = part->findChild<QLabel*>(QStringLiteral("detailInspectorSectionTitle"))->text();
            QList<ui::RelatedThumbnailView*> tiles = part->findChildren<ui::RelatedThumbnailView*>();
            // Sorts by row and then by column, using the tiles' positions: (0, 0), (100, 0), (0,
            // 80) is the reading order. The tiles must have been laid out for this to mean
            // anything.
            std::sort(tiles.begin(), tiles.end(), [](const QWidget* a, const QWidget* b) {
                return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
            });
            QStringList ids;
            // A tile without an asset adds an empty id, so the number of ids still equals the
            // number of tiles.
            for (const ui::RelatedThumbnailView* tile : tiles) ids << (tile->asset() ? tile->asset()->id() : QString());
            sections.append({title, ids});
        }
        return sections;
    }

    // Declared before the provider, whose initialiser uses it; members are initialised in
    // declaration order.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<glimmerdeck::test::ScriptedPhotoAssetProvider> provider =
        std::make_shared<glimmerdeck::test::ScriptedPhotoAssetProvider>(clock);
    std::shared_ptr<sources::PhotosProviderLibraryService> photosService;
    std::shared_ptr<sources::ScreenshotContextService> contexts;
    std::shared_ptr<ui::DetailImageCoordinator> detailImages;
    ui::ScreenshotViewDependencies views;
    const ScreenshotSource invoice = fileShot(DetailViewScreenshotFiles::shared().invoice);
    const ScreenshotSource dashboard = fileShot(DetailViewScreenshotFiles::shared().dashboard);
    const ScreenshotSource photo = ScreenshotSource(sources::snapshotOf(libraryItem()));
    QList<ScreenshotSource> smallShots;
    QList<QUrl> opened;
    // Shared with the search wrapper and the running coroutines, so a search that ends late still
    // has a counter to lower.
    const std::shared_ptr<int> searchesRunning = std::make_shared<int>(0);
    std::unique_ptr<ui::ScreenshotDetailView> view;
};

// The share of dark (text) pixels, sampled on a grid.
double detailViewInkShare(const QImage& image) {
    // Looks at every second pixel in both directions, a quarter of the image: 1400 × 788 gives 700
    // × 394 samples. An empty image gives 0 instead of a division by zero.
    int dark = 0;
    int all = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            ++all;
            if (qGray(image.pixel(x, y)) < 110) ++dark;
        }
    }
    return all ? double(dark) / all : 0;
}

// The shown image carries the text of `original`: about as much ink as the original scaled to its size.
void expectShowsText(const QImage& shown, const QImage& original) {
    // The original is scaled to exactly the shown size, ignoring the aspect ratio, so a side
    // rounded to whole pixels makes no difference and both shares come from equal grids.
    const double reference =
        detailViewInkShare(original.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // A nearly blank reference would let a blank picture pass, so at least one percent of ink is
    // required first.
    ASSERT_GT(reference, 0.01);
    // The tolerance is relative: a reference of 0.08 accepts 0.06 to 0.10. This tells text from a
    // blank or dark image, but does not compare the words.
    EXPECT_NEAR(detailViewInkShare(shown), reference, reference / 4);
}

TEST_F(DetailViewRealPartsTest, AFileShowsItsFittedImageAndTheStoredCaptureContext) {
    // Must come before open(), so that the view finds the record when it loads the context.
    storeInvoiceContext();
    open(invoice);
    // The longer side comes down to 1400, and the height follows: 2160 × 1400 / 3840 is 787.5,
    // rounded to 788.
    const QImage image = shownImage(invoice);
    // Fitted into the detail size, not the 3840 × 2160 decode, with the document's text still there.
    EXPECT_EQ(image.size(), QSize(1400, 788));
    expectShowsText(image, QImage(DetailViewScreenshotFiles::shared().invoice));

    view->setInspectorTab(ui::DetailInspectorTab::info);
    // The context and the pixel size are waited for separately, as either may arrive last; the
    // exact comparison of the whole list below needs both.
    ASSERT_TRUE(waitUntil([&] { return infoShows(QStringLiteral("Window"), QStringLiteral("Invoices — Accounts")); }));
    ASSERT_TRUE(waitUntil([&] { return infoShows(QStringLiteral("Size"), QStringLiteral("3840 × 2160")); }));
    EXPECT_EQ(shownInfo(), (QList<DetailInfoRow>{
                               {QStringLiteral("Source"), QStringLiteral("Screenshots")},
                               {QStringLiteral("File"), QStringLiteral("invoice-4k.png")},
                               {QStringLiteral("Size"), QStringLiteral("3840 × 2160")},
                               {QStringLiteral("App"), QStringLiteral("Web Browser")},
                               {QStringLiteral("Window"), QStringLiteral("Invoices — Accounts")},
                           }));

    // The page it was taken from, as host and path under the image; a click opens the whole address.
    ui::SourceURLPill& pill = view->sourcePill();
    ASSERT_TRUE(pill.isVisible());
    EXPECT_TRUE(pill.isLink());
    EXPECT_EQ(ui::SourceURLPill::shownText(pill.url()), QStringLiteral("accounts.example.com/invoices/2026"));
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    // Comparing the whole list also shows that one click opened one address.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example.com/invoices/2026?page=2"))});
}

TEST_F(DetailViewRealPartsTest, SimilarListsTheSittingThenWhatTheRealSearchFindsNearestFirst) {
    // The invoice's own tile, and four others: the first is of the same sitting, the last too far.
    const QList<ScreenshotSource>& small = smallShots;
    // Its recognised text is short, so its neighbours are found by their pixels.
    recognize(invoice.id(), QStringLiteral("Invoice 2026"));
    // The squared distances from the invoice decide the expected order: 0.1 (index 2), 0.3 (index
    // 3), 0.4 (index 1). Index 4 at 0.9 is left out. Index 0 is the nearest at 0.05, but appears
    // under the sitting and is not repeated among the look-alikes.
    storeTiles(invoice.id(), {detailViewNear(0, 0)});
    storeTiles(small[0].id(), {detailViewNear(0.05f, 1)});
    storeTiles(small[1].id(), {detailViewNear(0.4f, 2)});
    storeTiles(small[2].id(), {detailViewNear(0.1f, 3)});
    storeTiles(small[3].id(), {detailViewNear(0.3f, 4)});
    storeTiles(small[4].id(), {detailViewNear(0.9f, 5)});
    // Forty seconds after the invoice counts as the same sitting, an hour does not, so index 2 has
    // to be found by its looks. The remaining small ones get no date here.
    blockingWait(cache->upsertAssetDates({
        {invoice.id(), detailViewCaptureTime, library::AssetDateRecord::SourceKind::folder},
        {small[0].id(), detailViewCaptureTime.addSecs(40), library::AssetDateRecord::SourceKind::folder},
        {small[2].id(), detailViewCaptureTime.addSecs(3600), library::AssetDateRecord::SourceKind::folder},
    }));

    open(invoice);
    view->setInspectorTab(ui::DetailInspectorTab::similar);
    ASSERT_TRUE(waitUntil([&] { return !view->loader().isLoadingRelated() && !view->loader().relatedAssets().isEmpty(); }));
    // The loader can be done before the panel has made its tiles. The size test comes first, so
    // the second section is read only when it exists.
    ASSERT_TRUE(waitUntil([&] { return shownSimilar().size() == 2 && shownSimilar()[1].second.size() == 3; }));
    EXPECT_EQ(shownSimilar(), (QList<std::pair<QString, QStringList>>{
                                  {QStringLiteral("Same sitting"), {small[0].id()}},
                                  {QStringLiteral("Looks alike"), {small[2].id(), small[3].id(), small[1].id()}},
                              }));
    // One tile from the sitting and three look-alikes.
    EXPECT_EQ(view->actionBar().similarCount(), 4);
    EXPECT_EQ(view->inspector()->findChild<QLabel*>(QStringLiteral("detailInspectorSubtitle"))->text(),
              QStringLiteral("Discover related screenshots in your library"));

    // Each tile loads its screenshot's picture from its file.
    const auto tiles = view->inspector()->findChildren<ui::RelatedThumbnailView*>();
    ASSERT_EQ(tiles.size(), 4);
    // The pictures load asynchronously, so each tile must have reached the loaded phase before its
    // image is read below.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [](const ui::RelatedThumbnailView* tile) {
            return tile->phase().kind() == ui::BrowseImagePhase::Case::loaded;
        });
    }));
    for (const ui::RelatedThumbnailView* tile : tiles) {
        EXPECT_GT(detailViewInkShare(tile->phase().image()), 0.001) << tile->asset()->id().toStdString();
    }

    // Choosing the nearest related one opens it in place, with its own lists.
    ui::RelatedThumbnailView* nearest = *std::find_if(tiles.begin(), tiles.end(), [&](const ui::RelatedThumbnailView* tile) {
        return tile->asset()->id() == small[2].id();
    });
    // From here the panel turns to another screenshot, so the tile pointers collected above should
    // not be used any further.
    QTest::mouseClick(nearest, Qt::LeftButton, {}, nearest->rect().center());
    ASSERT_TRUE(waitUntil([&] { return view->displayedScreenshot().id() == small[2].id(); }));
    // Its preview first, then its file's picture.
    EXPECT_TRUE(waitUntil([&] { return shownImage(small[2]).size() == QSize(640, 400); })) << "shows " << shownImage(small[2]).width() << "×" << shownImage(small[2]).height();
}

TEST_F(DetailViewRealPartsTest, TheArrowsStepFromTheFourKFileToTheHugeOneAndThePhotoLibraryItem) {
    storeInvoiceContext();
    open(invoice);
    EXPECT_EQ(shownImage(invoice).size(), QSize(1400, 788));
    // Seeing the pill first gives the later checks their meaning: it was there for the invoice and
    // has to disappear with the first step.
    ASSERT_TRUE(waitUntil([&] { return view->sourcePill().isVisible(); }));
    view->setInspectorTab(ui::DetailInspectorTab::info);

    const DetailViewScreenshotFiles& files = DetailViewScreenshotFiles::shared();
    // No context is stored for the dashboard, so the App and Window rows are absent.
    const QList<DetailInfoRow> dashboardInfo{{QStringLiteral("Source"), QStringLiteral("Screenshots")},
                                             {QStringLiteral("File"), QStringLiteral("dashboard-huge.png")},
                                             {QStringLiteral("Size"), QStringLiteral("8000 × 6000")}};
    // The library item is expected without a File row, although its record has a relative path.
    const QList<DetailInfoRow> photoInfo{{QStringLiteral("Source"), QStringLiteral("Screenshots")},
                                         {QStringLiteral("Size"), QStringLiteral("2400 × 1600")}};
    struct Step {
        Qt::Key key;
        ScreenshotSource shown;
        // For example, 8000 × 6000 becomes 1400 × 1050, and 2400 × 1600 becomes 1400 × 933, from
        // 933.3.
        QSize image; // the detail image, fitted into 1400 × 1400
        QImage original;
        QList<DetailInfoRow> info;
    };
    const Step steps[] = {
        {Qt::Key_Right, dashboard, {1400, 1050}, QImage(files.dashboard), dashboardInfo},
        {Qt::Key_Right, photo, {1400, 933}, files.libraryItem, photoInfo},
        {Qt::Key_Right, photo, {1400, 933}, files.libraryItem, photoInfo}, // the last: no wrap-around
        {Qt::Key_Left, dashboard, {1400, 1050}, QImage(files.dashboard), dashboardInfo},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown.id().toStdString());
        QTest::keyClick(view.get(), step.key);
        // Checked without waiting: the key press must change the displayed screenshot at once,
        // while its image and rows may follow later.
        ASSERT_EQ(view->displayedScreenshot().id(), step.shown.id());
        const QImage image = shownImage(step.shown);
        EXPECT_EQ(image.size(), step.image);
        expectShowsText(image, step.original);
        // Relies on Size being the last row of both expected lists. Its value differs between the
        // dashboard and the photo, so waiting for it keeps the previous screenshot's rows from
        // being compared.
        const DetailInfoRow size = step.info.last();
        ASSERT_TRUE(waitUntil([&] { return infoShows(size.label, size.value); }));
        EXPECT_EQ(shownInfo(), step.info);
        // The page address belongs to the screenshot the panel opened with.
        EXPECT_FALSE(view->sourcePill().isVisible());
    }
    // The item's image is the library's data of it, decoded here.
    const auto asked = provider->requests(glimmerdeck::test::ScriptedPhotoAssetProvider::Kind::imageData);
    // Stops the test here if nothing was requested, as front() on an empty list is undefined.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().localIdentifier, QStringLiteral("LIBRARY-ITEM-1"));
}

} // namespace
} // namespace glimmerdeck::app
