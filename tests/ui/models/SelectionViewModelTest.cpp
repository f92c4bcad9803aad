#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/PhotosAsset.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "ui/models/SelectionViewModel.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::CustomAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using namespace std::chrono_literals;
using Positions = std::vector<qsizetype>;

ScreenshotSource selectionPhoto(const QString& localIdentifier) {
    return ScreenshotSource(library::PhotosAsset{localIdentifier, std::nullopt, 40, 30});
}

// A file screenshot as the library records it, without reading the disk.
ScreenshotSource selectionFile(const QString& path, qint64 size = 100) {
    return ScreenshotSource(CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, size, std::nullopt));
}

// Ten Photos items P0 … P9, or the first `count` of them.
ScreenshotSourceSet shownList(qsizetype count = 10) {
    ScreenshotSourceSet list;
    for (qsizetype position = 0; position < count; ++position)
        list.append(selectionPhoto(QStringLiteral("P%1").arg(position)));
    return list;
}

QSet<QString> idsAt(const Positions& positions) {
    QSet<QString> ids;
    for (const qsizetype position : positions) ids.insert(QStringLiteral("photos://P%1").arg(position));
    return ids;
}

Positions positionRange(qsizetype from, qsizetype to) {
    Positions out;
    for (qsizetype position = from; position <= to; ++position) out.push_back(position);
    return out;
}

// A selection built the way the grid builds one: Ctrl-clicks in order (the last one is the anchor),
// and screenshots added by select-all (which leaves the anchor alone).
struct Setup {
    Positions ctrlClicks;
    Positions selectedByAll;
};

void arrange(SelectionViewModel& model, const Setup& setup) {
    const ScreenshotSourceSet list = shownList();
    for (const qsizetype position : setup.ctrlClicks)
        model.handleClick(list[static_cast<std::size_t>(position)], position, list, Qt::ControlModifier);
    ScreenshotSourceSet all;
    for (const qsizetype position : setup.selectedByAll) all.append(list[static_cast<std::size_t>(position)]);
    model.selectAll(all);
}

struct ClickCase {
    const char* name;
    Setup setup;
    qsizetype shownCount; // the list the click happens in: a shorter one makes the anchor stale
    qsizetype index;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    Positions selected;
    std::optional<qsizetype> anchor;
};

const ClickCase clickCases[] = {
    {"plain click, nothing selected: the grid opens it", {}, 10, 3, Qt::NoModifier, false, {}, std::nullopt},
    {"plain click with a selection only clears it", {{2, 4}, {}}, 10, 3, Qt::NoModifier, true, {}, std::nullopt},
    {"Ctrl adds and moves the anchor", {{1}, {}}, 10, 3, Qt::ControlModifier, true, {1, 3}, 3},
    {"Ctrl on a selected one removes it and still moves the anchor", {{1, 5}, {}}, 10, 1, Qt::ControlModifier, true,
     {5}, 1},
    {"Ctrl wins over Shift", {{7}, {}}, 10, 3, Qt::ControlModifier | Qt::ShiftModifier, true, {3, 7}, 3},
    {"Shift without an anchor and nothing selected is a plain click", {}, 10, 3, Qt::ShiftModifier, false, {},
     std::nullopt},
    {"Shift without an anchor clears a selection", {{}, {0, 1}}, 10, 3, Qt::ShiftModifier, true, {}, std::nullopt},
    {"Shift from anchor 7 down to 3", {{7}, {}}, 10, 3, Qt::ShiftModifier, true, positionRange(3, 7), 7},
    {"Shift from anchor 3 up to 7", {{3}, {}}, 10, 7, Qt::ShiftModifier, true, positionRange(3, 7), 3},
    {"Shift to the last position", {{0}, {}}, 10, 9, Qt::ShiftModifier, true, positionRange(0, 9), 0},
    {"Shift to the first position", {{9}, {}}, 10, 0, Qt::ShiftModifier, true, positionRange(0, 9), 9},
    {"Shift adds to what is selected", {{0, 9}, {}}, 10, 6, Qt::ShiftModifier, true, {0, 6, 7, 8, 9}, 9},
    {"a stale anchor beyond a shorter list adds only the positions that exist", {{8}, {}}, 5, 2, Qt::ShiftModifier,
     true, {2, 3, 4, 8}, 8},
};

TEST(SelectionViewModel, ClicksFollowTheModifierRules) {
    for (const ClickCase& click : clickCases) {
        SCOPED_TRACE(click.name);
        SelectionViewModel model;
        arrange(model, click.setup);
        const QSet<QString> before = model.selectedItems();
        const std::optional<qsizetype> anchorBefore = model.lastSelectedIndex();
        QSignalSpy items(&model, &SelectionViewModel::selectedItemsChanged);
        QSignalSpy anchor(&model, &SelectionViewModel::lastSelectedIndexChanged);
        const ScreenshotSourceSet list = shownList(click.shownCount);

        const ScreenshotSource& clicked = list[static_cast<std::size_t>(click.index)];
        const bool handled = model.handleClick(clicked, click.index, list, click.modifiers);

        EXPECT_EQ(handled, click.handled);
        EXPECT_EQ(model.selectedItems(), idsAt(click.selected));
        EXPECT_EQ(model.lastSelectedIndex(), click.anchor);
        EXPECT_EQ(items.count(), before != model.selectedItems() ? 1 : 0);
        EXPECT_EQ(anchor.count(), anchorBefore != model.lastSelectedIndex() ? 1 : 0);
    }
}

struct StepCase {
    const char* name;
    Setup setup;
    qsizetype shownCount;
    int step;
    qsizetype target;
};

const StepCase stepCases[] = {
    {"no selection starts at 0 stepping forward", {}, 10, 3, 0},
    {"no selection starts at 0 stepping back", {}, 10, -1, 0},
    {"one step forward", {{4}, {}}, 10, 1, 5},
    {"one step back", {{4}, {}}, 10, -1, 3},
    {"a step back from 0 stays at 0", {{0}, {}}, 10, -1, 0},
    {"a step past the end stops on the last position", {{8}, {}}, 10, 5, 9},
    {"an anchor no longer selected: from the first selected position", {{2, 6, 6}, {}}, 10, 1, 3},
    {"an anchor outside the list: from the first selected position", {{2, 8}, {}}, 5, 1, 3},
    {"no anchor: from the first selected position", {{}, {5, 7}}, 10, -1, 4},
};

TEST(SelectionViewModel, ArrowStepsSelectOnlyTheTargetAndMakeItTheAnchor) {
    for (const StepCase& step : stepCases) {
        SCOPED_TRACE(step.name);
        SelectionViewModel model;
        arrange(model, step.setup);

        model.moveSelection(step.step, shownList(step.shownCount));

        EXPECT_EQ(model.selectedItems(), idsAt({step.target}));
        EXPECT_EQ(model.lastSelectedIndex(), step.target);
    }
}

TEST(SelectionViewModel, TheKeyboardAnchorIsTheSelectedAnchorElseTheFirstSelectedPosition) {
    SelectionViewModel model;
    EXPECT_EQ(model.keyboardAnchorIndex(shownList()), std::nullopt);
    arrange(model, {{6, 3}, {}});
    EXPECT_EQ(model.keyboardAnchorIndex(shownList()), 3);
    EXPECT_EQ(model.keyboardAnchorIndex(shownList(3)), std::nullopt) << "nothing selected lies in this list";
    model.handleClick(shownList()[3], 3, shownList(), Qt::ControlModifier);
    EXPECT_EQ(model.keyboardAnchorIndex(shownList()), 6);
}

TEST(SelectionViewModel, SteppingInAnEmptyListOrOntoTheSameSelectionChangesNothingObservable) {
    SelectionViewModel model;
    arrange(model, {{4}, {}});
    QSignalSpy items(&model, &SelectionViewModel::selectedItemsChanged);
    QSignalSpy anchor(&model, &SelectionViewModel::lastSelectedIndexChanged);

    model.moveSelection(1, ScreenshotSourceSet());
    model.moveSelection(0, shownList());

    EXPECT_EQ(model.selectedItems(), idsAt({4}));
    EXPECT_EQ(model.lastSelectedIndex(), 4);
    EXPECT_EQ(items.count() + anchor.count(), 0);
}

TEST(SelectionViewModel, SelectAllKeepsTheSelectionAndAnchorAndClearingEmptiesBoth) {
    SelectionViewModel model;
    arrange(model, {{8}, {}});
    QSignalSpy items(&model, &SelectionViewModel::selectedItemsChanged);
    QSignalSpy anchor(&model, &SelectionViewModel::lastSelectedIndexChanged);

    model.selectAll(shownList(3));
    EXPECT_EQ(model.selectedItems(), idsAt({0, 1, 2, 8}));
    EXPECT_EQ(model.lastSelectedIndex(), 8);
    model.selectAll(shownList(2));
    EXPECT_EQ(items.count(), 1) << "nothing new was selected the second time";
    EXPECT_TRUE(model.isSelected(selectionPhoto(QStringLiteral("P1"))));
    EXPECT_FALSE(model.isSelected(selectionPhoto(QStringLiteral("P5"))));

    model.clearSelection();
    EXPECT_TRUE(model.selectedItems().isEmpty());
    EXPECT_EQ(model.lastSelectedIndex(), std::nullopt);
    model.clearSelection();
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(anchor.count(), 1);
}

TEST(SelectionViewModel, TheFirstSelectedFileURLIsNeverAPhotosItem) {
    SelectionViewModel model;
    ScreenshotSourceSet list;
    list.append(selectionPhoto(QStringLiteral("P0")));
    list.append(selectionFile(QStringLiteral("/shots/a b.png")));
    model.selectAll(ScreenshotSourceSet(list));
    EXPECT_EQ(model.firstSelectedFileURL(), QUrl::fromLocalFile(QStringLiteral("/shots/a b.png")));

    model.handleClick(list[1], 1, list, Qt::ControlModifier);
    EXPECT_EQ(model.firstSelectedFileURL(), std::nullopt);
}

struct ActionCase {
    const char* name;
    QStringList selected;
    QString action;
    QStringList expected;
};

TEST(SelectionViewModel, AnActionOnASelectedFileCoversEverySelectedFileInLibraryOrder) {
    // The library lists B twice: two states of one file stand side by side.
    ScreenshotSourceSet library;
    library.append(selectionFile(QStringLiteral("/s/a.png")));
    library.append(selectionPhoto(QStringLiteral("P")));
    library.append(selectionFile(QStringLiteral("/s/b.png")));
    library.append(selectionFile(QStringLiteral("/s/c.png")));
    library.append(selectionFile(QStringLiteral("/s/b.png"), 200));
    ASSERT_EQ(library.size(), 5u);
    const ActionCase cases[] = {
        {"an unselected file is covered alone", {"/s/a.png", "/s/c.png", "photos://P"}, "/s/b.png", {"/s/b.png"}},
        {"a selected file brings the other selected files, never Photos items",
         {"/s/c.png", "photos://P", "/s/a.png"}, "/s/c.png", {"/s/a.png", "/s/c.png"}},
        {"a file listed twice is covered once", {"/s/b.png", "/s/a.png"}, "/s/a.png", {"/s/a.png", "/s/b.png"}},
        {"a selected file the library does not list yet is still covered", {"/s/x.png", "/s/c.png"}, "/s/x.png",
         {"/s/x.png", "/s/c.png"}},
    };
    for (const ActionCase& action : cases) {
        SCOPED_TRACE(action.name);
        SelectionViewModel model;
        ScreenshotSourceSet selection;
        for (const QString& id : action.selected)
            selection.append(id.startsWith(QLatin1Char('/')) ? selectionFile(id) : selectionPhoto(id.mid(9)));
        model.selectAll(selection);
        ASSERT_EQ(model.selectedItems().size(), action.selected.size());

        QList<QUrl> expected;
        for (const QString& path : action.expected) expected.append(QUrl::fromLocalFile(path));
        EXPECT_EQ(model.fileURLsForAction(QUrl::fromLocalFile(action.action), library), expected);
    }
}

// Sharing with the real Photos service over a scripted photo library, real files and the real share
// folder in the temporary root.
class SelectionViewModelShareTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        shareItems = std::make_shared<library::ScreenshotShareItems>(paths());
        photos = std::make_shared<sources::PhotosProviderLibraryService>(
            sources::PhotosProviderLibraryService::Dependencies{
                provider, clock, std::make_shared<Settings>(path(QStringLiteral("photos.ini"))), [] { return true; }});
        SelectionViewModel::Dependencies dependencies;
        dependencies.imageLoading = [this] { return library::ImageLoadingContext{photos, nullptr, nullptr}; };
        dependencies.prepareShareItem = [this](const ScreenshotSource& screenshot, const QImage& image) {
            prepared.append(screenshot.id());
            preparedSizes.append(image.size());
            return shareItems->prepareShareItem(screenshot, image);
        };
        model = std::make_unique<SelectionViewModel>(std::move(dependencies));
        QObject::connect(model.get(), &SelectionViewModel::sharePickerRequested,
                         [this](const QList<library::ShareItem>& items) { pickers.append(items); });
    }
    void TearDown() override {
        model.reset();
        glimmerdeck::test::drainBackgroundWork();
        photos.reset();
        provider.reset();
        TempRootTest::TearDown();
    }

    ScreenshotSource photoInLibrary(const QString& localIdentifier, const QImage& image) {
        platform::PhotoAsset asset;
        asset.localIdentifier = localIdentifier;
        asset.creationDate = QDateTime::fromSecsSinceEpoch(1'690'000'000, QTimeZone::utc());
        asset.pixelWidth = image.width();
        asset.pixelHeight = image.height();
        provider->addAsset(asset, image);
        return ScreenshotSource(
            library::PhotosAsset{localIdentifier, asset.creationDate, image.width(), image.height()});
    }
    ScreenshotSource fileWithBytes(const QString& name, const QByteArray& bytes) {
        glimmerdeck::test::writeBytes(path(name), bytes);
        return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(path(name))));
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<glimmerdeck::test::ScriptedPhotoAssetProvider> provider =
        std::make_shared<glimmerdeck::test::ScriptedPhotoAssetProvider>(clock);
    std::shared_ptr<sources::PhotosProviderLibraryService> photos;
    std::shared_ptr<library::ScreenshotShareItems> shareItems;
    std::unique_ptr<SelectionViewModel> model;
    QStringList prepared;
    QList<QSize> preparedSizes;
    QList<QList<library::ShareItem>> pickers;
};

TEST_F(SelectionViewModelShareTest, SharesTheFullImagesThatLoadInListOrderAndLeavesTheOthersOut) {
    ScreenshotSourceSet list;
    // Stored landscape with orientation 6: the full image is upright, 40 × 80.
    list.append(fileWithBytes(QStringLiteral("turned.jpg"),
                              glimmerdeck::test::jpegWithOrientation(glimmerdeck::test::twoToneImage(80, 40), 6)));
    list.append(selectionPhoto(QStringLiteral("missing")));
    list.append(fileWithBytes(QStringLiteral("broken.png"), QByteArrayLiteral("not an image")));
    list.append(photoInLibrary(QStringLiteral("P/L0/001"), glimmerdeck::test::twoToneImage(60, 30)));
    const QString turned = list[0].id();

    blockingWait(model->shareAssets(list));

    EXPECT_EQ(prepared, (QStringList{turned, QStringLiteral("photos://P/L0/001")}));
    EXPECT_EQ(preparedSizes, (QList<QSize>{QSize(40, 80), QSize(60, 30)})) << "full images, files turned upright";
    ASSERT_EQ(pickers.size(), 1);
    const QList<library::ShareItem>& items = pickers.first();
    ASSERT_EQ(items.size(), 2);
    ASSERT_TRUE(std::holds_alternative<QUrl>(items[0]));
    EXPECT_EQ(std::get<QUrl>(items[0]), QUrl::fromLocalFile(turned));
    ASSERT_TRUE(std::holds_alternative<QUrl>(items[1]));
    const QString written = std::get<QUrl>(items[1]).toLocalFile();
    EXPECT_EQ(QFileInfo(written).fileName(), QStringLiteral("Glimmerdeck-share-photos:--P-L0-001.png"));
    EXPECT_EQ(QImage(written).size(), QSize(60, 30));
}

TEST_F(SelectionViewModelShareTest, WhenNoImageLoadsNoPickerIsShown) {
    ScreenshotSourceSet list;
    list.append(selectionPhoto(QStringLiteral("missing")));
    list.append(fileWithBytes(QStringLiteral("broken.png"), QByteArrayLiteral("not an image")));
    list.append(selectionFile(path(QStringLiteral("gone.png"))));

    blockingWait(model->shareAssets(list));

    EXPECT_TRUE(prepared.isEmpty());
    EXPECT_TRUE(pickers.isEmpty());
}

TEST_F(SelectionViewModelShareTest, AModelGoneDuringALoadOpensNoPicker) {
    const QImage picture = glimmerdeck::test::twoToneImage(60, 30);
    ScreenshotSourceSet list;
    list.append(photoInLibrary(QStringLiteral("P/L0/002"), picture));
    provider->setImageScript(QStringLiteral("P/L0/002"), {{{1s, picture, {}, {}}}, false, false});
    auto sharing = model->shareAssets(list);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !provider->requests().empty(); }));

    model.reset();
    clock->advance(1s);
    blockingWait(std::move(sharing));

    EXPECT_TRUE(prepared.isEmpty());
    EXPECT_TRUE(pickers.isEmpty());
}

} // namespace
} // namespace glimmerdeck::ui::test
