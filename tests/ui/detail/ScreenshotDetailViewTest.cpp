// The detail view over the real loader, with real generated PNG files behind its image seam and an
// in-memory hidden store whose writes a test can hold: arrows step through the browse list without
// wrapping, hiding asks first only from the action bar, a write that lands after the view closed
// still reaches the presenter, the newest related choice wins, telephone addresses offer call and
// text, and the context menu follows the screenshot. With GLIMMERDECK_GRAB_DIR set, the view is
// grabbed there with Info and with Similar, in a light and a dark palette.
#include "support/ui/DetailGrabPalettes.h"
#include "ui/detail/DetailLoaderSeams.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "ui/detail/DetailImageSection.h"
#include "ui/detail/DetailInspector.h"
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/detail/ScreenshotDetailView.h"
#include "ui/detail/SourceURLPill.h"
#include "ui/images/ScreenshotThumbnailLoaderRelease.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;

// The hidden marks of the test, written after `gate` opens when one is set; `refuse` makes writes throw.
struct HiddenStore {
    // The marks as they stand. The test's isHidden reads them, and setHidden changes them only
    // once a write has passed the gate and was not refused.
    QSet<QString> hidden;
    // Completed writes in the order they finished, including ones that set a mark to the value it
    // already had. A refused write throws before it gets here.
    QList<std::pair<QString, bool>> writes;
    std::shared_ptr<TestGate> gate;
    bool refuse = false;

    // Both lambdas capture this store by pointer, so it has to outlive any write still running. A
    // held write touches it again only after its gate opens, possibly when the view is gone.
    HiddenAssetController controller() {
        return {
            .isHidden = [this](QString id) -> QCoro::Task<bool> { co_return hidden.contains(id); },
            .setHidden = [this](QString id, bool value) -> QCoro::Task<> {
                // The local copy keeps the gate alive while the write is suspended on it, even if
                // a test puts a new gate into the field meanwhile. A write that finds no gate goes
                // straight through.
                if (const auto held = gate) co_await held->pass();
                // Checked after the gate and before anything is recorded, so a refused write
                // leaves neither an entry in `writes` nor a changed mark.
                if (refuse) throw std::runtime_error("the store is read-only");
                writes.append({id, value});
                if (value) {
                    hidden.insert(id);
                } else {
                    hidden.remove(id);
                }
            },
        };
    }
};

// Three generated screenshots form the browse list. Only the first has a capture context, a
// sitting neighbour (the second) and a related match (the third), so stepping away from it must
// empty whatever depends on those.
class ScreenshotDetailViewTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const QStringList texts{QStringLiteral("Quarterly invoice"), QStringLiteral("Boarding pass"),
                                QStringLiteral("Team notes")};
        for (int i = 0; i < texts.size(); ++i) {
            // Only the middle picture is upright, 400 by 600, so its size alone tells it from its
            // 900 by 600 neighbours and from a thumbnail. The hues come out as 30, 140 and 250.
            QImage picture(i == 1 ? QSize(400, 600) : QSize(900, 600), QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(30 + i * 110, 70, 235));
            QPainter painter(&picture);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
            painter.drawText(QPointF(30, 70), texts[i]);
            // Painting has to finish before the image is written out below.
            painter.end();
            const QString file = path(QStringLiteral("shot-%1.png").arg(i));
            glimmerdeck::test::writeImage(picture, file);
            shots.append(library::CustomAsset(QUrl::fromLocalFile(file)));
        }
        // This item stays out of `shots`, so neither the browse list nor a lookup through `shots`
        // finds it. Tests that need it pass it in themselves.
        photo.localIdentifier = QStringLiteral("ABC-1");
        photo.pixelWidth = 1200;
        photo.pixelHeight = 800;
    }
    void TearDown() override {
        // The view goes first because its callbacks capture this fixture. Only then can the
        // thumbnail releases and background work it left behind run out, before the base class
        // tears down.
        view.reset();
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailLoaderRelease::releasingCount() == 0; }));
        glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    // Starts from the loader's file-based defaults and replaces only the seams a test observes or
    // controls. The callbacks read the fixture when called, so a later change to `shots`, `store`
    // or `thumbnails` takes effect without building a new view.
    ScreenshotDetailView::Dependencies dependencies() {
        ScreenshotDetailView::Dependencies made;
        ScreenshotDetailLoaderDependencies& loader = made.views.detailLoader;
        loader = fileDetailLoaderDependencies();
        loader.sourceContext = [this](library::ScreenshotSource asset) -> QCoro::Task<std::optional<sources::ActiveWindowInfo>> {
            // Every screenshot but the first has no context, which lets a test see the pill
            // disappear when it steps on.
            if (asset.id() != shots[0].id()) co_return std::nullopt;
            sources::ActiveWindowInfo info;
            info.applicationName = QStringLiteral("Web Browser");
            info.windowTitle = QStringLiteral("Invoices — Accounts");
            info.url = QStringLiteral("https://accounts.example.com/invoices/2026?page=2");
            co_return info;
        };
        loader.hiddenAssets = store.controller();
        // Together with the related match below, this gives the first screenshot two similar ones:
        // one from its sitting and one visual match.
        loader.sittingAssetIDs = [this](QString id) -> QCoro::Task<QStringList> {
            if (id != shots[0].id()) co_return QStringList();
            co_return QStringList{shots[1].id()};
        };
        loader.relatedScreenshots = [this](QString id, library::ScreenshotSource, int) -> QCoro::Task<search::RelatedScreenshotMatches> {
            if (id != shots[0].id()) co_return search::RelatedScreenshotMatches{};
            co_return search::RelatedScreenshotMatches{search::RelatedScreenshotMatchKind::visual, {shots[2].id()}};
        };
        // The requested size is ignored. With nothing inserted into `thumbnails` each lookup
        // misses, so the image must then come from the file.
        loader.thumbnails.cachedImage = [this](const library::ScreenshotSource& asset, std::optional<QSizeF>) {
            const auto it = thumbnails.constFind(asset.id());
            return it == thumbnails.cend() ? std::nullopt : std::optional<QImage>(*it);
        };
        // Records the address and reports success, so a test can compare what was asked for
        // without starting another program.
        made.views.workspace.open = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        made.views.workspace.reveal = [this](const QList<QUrl>& urls) { revealed.append(urls); };
        made.onHiddenStatusChange = [this](const QString& id, bool hidden) { told.append({id, hidden}); };
        made.onClose = [this] { ++closes; };
        // Built anew on each call, in the order of `shots`. Removing an entry there takes it out
        // of the list the arrows walk.
        made.browseAssets = [this] {
            library::ScreenshotSourceSet set;
            for (const auto& shot : shots) set.append(shot);
            return set;
        };
        return made;
    }
    // Returns once the loader has some image, which may still be a cached thumbnail. A test that
    // needs the full picture or the lists has to wait for them itself.
    ScreenshotDetailView& open(const library::ScreenshotSource& asset,
                               std::optional<ScreenshotDetailView::Dependencies> made = std::nullopt) {
        view = std::make_unique<ScreenshotDetailView>(asset, std::nullopt, made ? std::move(*made) : dependencies());
        view->resize(1100, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
        // An ASSERT cannot be used here because it returns without a value, and this function
        // returns a reference. On a timeout the test is marked failed but goes on.
        EXPECT_TRUE(waitUntil([&] { return view->loader().image().has_value(); }));
        return *view;
    }
    QString shownID() const { return view->displayedScreenshot().id(); }
    QStringList menuTexts() {
        QStringList texts;
        for (QAction* action : view->contextMenuActions(view.get())) texts << action->text();
        return texts;
    }
    // Asks for the actions anew each time, so the label has to match the current state: a hidden
    // screenshot offers "Unhide Screenshot" instead. The result is null when no label matches, and
    // the tests trigger it unchecked, so they must wait for the right state first.
    QAction* menuItem(const QString& text) {
        for (QAction* action : view->contextMenuActions(view.get())) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    void grabTo(const QString& name) const {
        const QString folder = qEnvironmentVariable("GLIMMERDECK_GRAB_DIR");
        // Without the variable the whole step is skipped, so no test may depend on the event turns
        // below.
        if (folder.isEmpty()) return;
        // What the inspector builds and the tiles load, settled.
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        // The turns before this let queued work start, the drain waits for it, and the turns after
        // it deliver the results to the widgets.
        glimmerdeck::test::drainBackgroundWork();
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        view->grab().save(QDir(folder).filePath(name));
    }

    // The order is the browse order, and entry i is the file shot-i.png until a test removes one.
    QList<library::ScreenshotSource> shots;
    library::PhotosAsset photo;
    HiddenStore store;
    QHash<QString, QImage> thumbnails;
    QList<QUrl> opened;
    QList<QUrl> revealed;
    // What the presenter was told, as screenshot id and new mark, in order. It is kept apart from
    // `writes` because two writes of the same mark may lead to only one report.
    QList<std::pair<QString, bool>> told;
    int closes = 0;
    // Declared last, so it would also be destroyed before the members its callbacks use. It is
    // null until a test opens a view, and again after a reset.
    std::unique_ptr<ScreenshotDetailView> view;
};

TEST_F(ScreenshotDetailViewTest, TheArrowsStepThroughTheBrowseListWithoutWrapping) {
    // At 60 by 90 this differs from the 400 by 600 file, so the wait further down can tell when
    // the full picture has replaced it.
    QImage thumbnail(QSize(60, 90), QImage::Format_RGB32);
    thumbnail.fill(Qt::darkGreen);
    thumbnails.insert(shots[1].id(), thumbnail);
    open(shots[0]);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int shownAfter;
    };
    // Each step starts where the previous one ended: the shown index goes 0, 0, 0, 1, 2, 2, 1. The
    // run ends on the middle screenshot because the checks after the loop need its upright
    // picture.
    const Step steps[] = {
        {Qt::Key_Left, Qt::NoModifier, 0},     // the first: no wrap-around
        {Qt::Key_Right, Qt::ShiftModifier, 0}, // a modifier makes the key someone else's
        {Qt::Key_Down, Qt::ControlModifier, 0},
        {Qt::Key_Right, Qt::KeypadModifier, 1}, // the keypad flag does not count
        {Qt::Key_Down, Qt::NoModifier, 2},
        {Qt::Key_Right, Qt::NoModifier, 2}, // the last
        {Qt::Key_Up, Qt::NoModifier, 1},
    };
    for (const Step& step : steps) {
        QTest::keyClick(view.get(), step.key, step.modifiers);
        EXPECT_EQ(shownID(), shots[step.shownAfter].id()) << step.key << " " << step.modifiers;
        // A cached thumbnail shows at once for the screenshot stepped to.
        if (step.shownAfter == 1) {
            // Nothing is waited for after the key press, so the image has to come from the cache
            // rather than from reading the file.
            ASSERT_TRUE(view->loader().image().has_value());
            EXPECT_EQ(view->loader().imageAssetID(), shots[1].id());
        }
    }
    // The full image of the screenshot stepped to replaces its thumbnail, and sizes the panel.
    ASSERT_TRUE(waitUntil([&] { return view->loader().image() && view->loader().image()->size() == QSize(400, 600); }));
    EXPECT_DOUBLE_EQ(view->displayedAspectRatio(), 400.0 / 600.0);

    // A screenshot the list no longer holds takes no arrows.
    shots.removeAt(1);
    QTest::keyClick(view.get(), Qt::Key_Right);
    // After the removal `shots[1]` is the third picture, so the expected id is taken from the file
    // itself: a file screenshot's id is its canonical path.
    EXPECT_EQ(shownID(), QFileInfo(path(QStringLiteral("shot-1.png"))).canonicalFilePath());
}

TEST_F(ScreenshotDetailViewTest, HidingAsksFirstFromTheActionBarWhileUnhidingAndTheMenuActAtOnce) {
    open(shots[0]);
    view->requestHiddenToggle();
    QMessageBox* confirmation = view->hideConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), QStringLiteral("Hide Screenshot?"));
    EXPECT_EQ(confirmation->text(), QStringLiteral("This screenshot will be hidden from search results. You can unhide it later."));
    QStringList buttons;
    QAbstractButton* hide = nullptr;
    for (QAbstractButton* button : confirmation->buttons()) {
        buttons << button->text();
        if (button->text() == QStringLiteral("Hide")) hide = button;
    }
    EXPECT_EQ(buttons.size(), 2);
    ASSERT_NE(hide, nullptr);
    // The drain after Cancel gives a mistaken write time to arrive before the store is found
    // empty.
    confirmation->button(QMessageBox::Cancel)->click();
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(store.writes.isEmpty());

    view->requestHiddenToggle();
    ASSERT_NE(view->hideConfirmation(), nullptr);
    for (QAbstractButton* button : view->hideConfirmation()->buttons()) {
        if (button->text() == QStringLiteral("Hide")) button->click();
    }
    // The next check does not wait, so the presenter must have been told by the time the mark
    // shows in the loader.
    ASSERT_TRUE(waitUntil([&] { return view->loader().isHidden(); }));
    EXPECT_EQ(told, (QList<std::pair<QString, bool>>{{shots[0].id(), true}}));
    EXPECT_TRUE(view->actionBar().isHidden());
    EXPECT_EQ(menuTexts().last(), QStringLiteral("Unhide Screenshot"));

    // Unhiding from the bar and hiding from the menu ask nothing.
    view->requestHiddenToggle();
    EXPECT_EQ(view->hideConfirmation(), nullptr);
    // The menu offers "Hide Screenshot" again only when the mark is gone, so without this wait the
    // lookup below could return null.
    ASSERT_TRUE(waitUntil([&] { return !view->loader().isHidden(); }));
    menuItem(QStringLiteral("Hide Screenshot"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return view->loader().isHidden(); }));
    // The complete history: hidden after confirming, unhidden from the bar, hidden from the menu.
    // The cancelled request left no entry.
    EXPECT_EQ(store.writes, (QList<std::pair<QString, bool>>{{shots[0].id(), true}, {shots[0].id(), false}, {shots[0].id(), true}}));
}

TEST_F(ScreenshotDetailViewTest, AWriteTellsThePresenterOfTheScreenshotItWroteEvenAfterTheViewMovedOnOrClosed) {
    open(shots[0]);
    store.gate = std::make_shared<TestGate>();
    // Two quick toggles ask for the same mark; only the second reports.
    menuItem(QStringLiteral("Hide Screenshot"))->trigger();
    // The first write is still held, so the mark is unchanged and the menu offers the same label a
    // second time.
    menuItem(QStringLiteral("Hide Screenshot"))->trigger();
    // Stepping on meanwhile: the mark is reported for the screenshot written, not shown on the next.
    QTest::keyClick(view.get(), Qt::Key_Right);
    ASSERT_EQ(shownID(), shots[1].id());
    store.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    // The first report has already ended the wait above. Draining and one more event turn give a
    // second, unwanted report the chance to show up in the comparison.
    glimmerdeck::test::drainBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (QList<std::pair<QString, bool>>{{shots[0].id(), true}}));
    EXPECT_FALSE(view->loader().isHidden());

    // Closed while its write runs, the view still has the presenter told.
    store.gate = std::make_shared<TestGate>();
    menuItem(QStringLiteral("Hide Screenshot"))->trigger();
    // The write must have reached the store before the view is destroyed. Otherwise the test could
    // close the view before there is anything to finish.
    ASSERT_TRUE(waitUntil([&] { return store.gate->waiterCount() == 1; }));
    view.reset();
    store.gate->open();
    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    // The view had stepped to the second screenshot, so the report made after closing names that
    // one.
    EXPECT_EQ(told.last(), (std::pair<QString, bool>{shots[1].id(), true}));
}

TEST_F(ScreenshotDetailViewTest, AFailedWriteChangesNothing) {
    open(shots[0]);
    store.refuse = true;
    menuItem(QStringLiteral("Hide Screenshot"))->trigger();
    glimmerdeck::test::drainBackgroundWork();
    // A failed write changes nothing that could be waited for, so the test allows a fixed number
    // of turns for a wrong report to arrive.
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(view->loader().isHidden());
}

TEST_F(ScreenshotDetailViewTest, TheNewestRelatedChoiceWinsAndAnUnknownOneLeavesTheScreenshotShown) {
    ScreenshotDetailView::Dependencies made = dependencies();
    // Once the lists are in, the answer for the first choice waits here.
    auto firstAnswer = std::make_shared<TestGate>();
    // False while the view opens, so lookups made for its lists pass without waiting. It is shared
    // with the resolver, so setting it later affects a view that already exists.
    auto holding = std::make_shared<bool>(false);
    // The id is taken by value because it is compared again after the gate, when the caller's
    // string may be gone.
    made.resolveAssetById = [this, firstAnswer, holding](QString id) -> QCoro::Task<std::optional<library::ScreenshotSource>> {
        if (*holding && id == shots[1].id()) co_await firstAnswer->pass();
        for (const auto& shot : shots) {
            if (shot.id() == id) co_return shot;
        }
        co_return std::nullopt;
    };
    made.fetchPhotosScreenshot = [this](const QString& localIdentifier) -> std::optional<library::ScreenshotSource> {
        if (localIdentifier == photo.localIdentifier) return library::ScreenshotSource(photo);
        return std::nullopt;
    };
    open(shots[0], std::move(made));
    ASSERT_TRUE(waitUntil([&] { return view->loader().relatedAssets().size() == 1; }));
    *holding = true;

    view->navigateToRelated(shots[1].id());
    view->navigateToRelated(shots[2].id());
    ASSERT_TRUE(waitUntil([&] { return shownID() == shots[2].id(); }));
    // The older answer arrives only now, after the newer choice is on screen, and must be dropped.
    firstAnswer->open();
    glimmerdeck::test::drainBackgroundWork();
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(shownID(), shots[2].id());
    EXPECT_EQ(view->pendingRelatedAssetID(), std::nullopt);
    // The lists of the new screenshot are loaded afresh.
    EXPECT_TRUE(view->loader().relatedAssets().isEmpty());

    // An empty `shownAfter` means the screenshot from before the choice stays. The four choices
    // therefore show the third picture, the third picture, the Photos item and the second picture.
    const struct {
        QString id;
        std::optional<QString> shownAfter;
    } choices[] = {
        {QStringLiteral("photos://"), std::nullopt},          // no identifier
        {path(QStringLiteral("gone.png")), std::nullopt},     // no such file
        {QStringLiteral("photos://ABC-1"), photo.id()},       // a Photos item the library does not list
        {path(QStringLiteral("shot-1.png")), shots[1].id()}, // the library's
    };
    for (const auto& choice : choices) {
        const QString before = shownID();
        view->navigateToRelated(choice.id);
        // Waits for the choice to be settled, not for the id to change, since the first two
        // choices change nothing. The last one passes the resolver's gate, which is already open.
        ASSERT_TRUE(waitUntil([&] { return !view->pendingRelatedAssetID(); })) << choice.id.toStdString();
        EXPECT_EQ(shownID(), choice.shownAfter.value_or(before)) << choice.id.toStdString();
    }
}

TEST_F(ScreenshotDetailViewTest, ATelephoneAddressOffersCallAndTextAndOtherAddressesAreNotThePanels) {
    open(shots[0]);
    // False means the view leaves the address to someone else, as it does with an ordinary web
    // page.
    EXPECT_FALSE(view->handleOpenURL(QStringLiteral("https://example.com/")));
    ASSERT_TRUE(view->handleOpenURL(QStringLiteral("tel:+1-201-555-0123")));
    // Shown on the next turn, not inside the handler.
    EXPECT_EQ(view->contactActions(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->contactActions() != nullptr; }));
    EXPECT_EQ(view->contactActions()->text(), QStringLiteral("Contact +1-201-555-0123"));
    for (QAbstractButton* button : view->contactActions()->buttons()) {
        if (button->text() == QStringLiteral("Text")) button->click();
    }
    // Texting keeps the number exactly as given and swaps only the scheme, tel for sms.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("sms:+1-201-555-0123"))});
}

TEST_F(ScreenshotDetailViewTest, TheContextMenuAndThePillFollowTheScreenshot) {
    ScreenshotDetailView::Dependencies made = dependencies();
    QList<QString> copied;
    // The callback refers to a local list, so the view holding it must be gone before the test
    // returns. The reset near the end sees to that.
    made.onCopyText = [&copied](const library::ScreenshotSource& shot) { copied << shot.id(); };
    open(shots[0], std::move(made));
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Copy Text"), QStringLiteral("Show in Folder"), QStringLiteral("Hide Screenshot")}));
    menuItem(QStringLiteral("Show in Folder"))->trigger();
    EXPECT_EQ(revealed, QList<QUrl>{shots[0].customAsset()->url});
    menuItem(QStringLiteral("Copy Text"))->trigger();
    EXPECT_EQ(copied, QList<QString>{shots[0].id()});
    // The capture context's page shows under the image.
    ASSERT_TRUE(waitUntil([&] { return view->sourcePill().isVisible(); }));
    EXPECT_EQ(view->sourcePill().url().host(), QStringLiteral("accounts.example.com"));

    QTest::keyClick(view.get(), Qt::Key_Right);
    // The second screenshot has no capture context, and the pill must be gone as soon as the key
    // is handled, not after a load.
    EXPECT_FALSE(view->sourcePill().isVisible());

    view.reset();
    const library::ScreenshotSource photos(photo);
    // Built directly because `open` waits for an image, which the menu does not need. These
    // dependencies set no copy callback and the item is not a file screenshot, so only hiding is
    // left.
    view = std::make_unique<ScreenshotDetailView>(photos, std::nullopt, dependencies());
    EXPECT_EQ(menuTexts(), QStringList{QStringLiteral("Hide Screenshot")});
}

TEST_F(ScreenshotDetailViewTest, ShowsInfoAndSimilarBesideTheImage) {
    open(shots[0]);
    // The App row checked below comes from the capture context, so that has to be in before the
    // labels are collected.
    ASSERT_TRUE(waitUntil([&] { return view->loader().capturedWindowInfo().has_value(); }));
    EXPECT_EQ(view->inspector(), nullptr);
    view->setInspectorTab(DetailInspectorTab::info);
    ASSERT_NE(view->inspector(), nullptr);
    // The Size row is filled in late, so the rows are read again on each try until the 900 pixel
    // width appears.
    ASSERT_TRUE(waitUntil([&] {
        for (const DetailInfoRow& row : view->inspector()->infoRows()) {
            if (row.label == QStringLiteral("Size")) return row.value.contains(QStringLiteral("900"));
        }
        return false;
    }));
    QStringList labels;
    for (const DetailInfoRow& row : view->inspector()->infoRows()) labels << row.label;
    EXPECT_TRUE(labels.contains(QStringLiteral("App"))) << labels.join(u',').toStdString();
    grabTo(QStringLiteral("detail-info.png"));

    view->setInspectorTab(DetailInspectorTab::similar);
    ASSERT_TRUE(waitUntil([&] { return !view->loader().isLoadingRelated() && view->loader().sittingAssets().size() == 1; }));
    // One from the sitting and one related match, so both lists have to be loaded before this is
    // read.
    EXPECT_EQ(view->actionBar().similarCount(), 2);
    grabTo(QStringLiteral("detail-similar.png"));

    view->setPalette(detailGrabs::palette(true));
    grabTo(QStringLiteral("detail-similar-dark.png"));
    view->setInspectorTab(DetailInspectorTab::info);
    grabTo(QStringLiteral("detail-info-dark.png"));
    // The dark palette reaches the panel's own background.
    const QImage grabbed = view->grab().toImage();
    // Three pixels above the bottom edge, in the middle. Lightness runs from 0 to 255, so a
    // background left in the light palette would be well above 100.
    EXPECT_LT(grabbed.pixelColor(grabbed.width() / 2, grabbed.height() - 3).lightness(), 100);
}

} // namespace
} // namespace glimmerdeck::ui::test
