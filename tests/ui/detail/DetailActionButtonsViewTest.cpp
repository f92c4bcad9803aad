// The detail sheet's action bar: which entries show for each input, where presses go, the inspector
// toggles following and reporting the tab, the More Actions menu, what Share hands out, and the bar
// grabbed in a light and a dark palette.
#include "ui/detail/DetailActionButtonsView.h"

#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using library::ScreenshotSource;
using Tab = std::optional<DetailInspectorTab>;

// Counts the calls of every callback, by name.
struct DetailActionCalls {
    // Tests compare the whole map, which also proves that no other counted callback ran. Reading a
    // missing name with [] inserts a zero entry and would upset a later comparison, so compare the
    // map first.
    std::map<std::string, int> counts;
    // Shares are kept apart from the counts because their arguments matter: the file handed out
    // and the widget to anchor to. The widget pointer is not owned and is only good while the bar
    // lives.
    std::vector<std::pair<QUrl, QWidget*>> shares;

    // The returned function holds a pointer to this object and its own copy of the name. The
    // object must therefore stay in place and outlive the bar; the tests declare it before the
    // bar, so it is destroyed after it.
    std::function<void()> counter(const std::string& name) {
        return [this, name] { ++counts[name]; };
    }
};

// Everything is on by default, so a case names just what it switches off, as in {.copyText =
// false}. Designated initialisers must follow the order of these fields, so reordering them breaks
// the cases that name two.
struct DetailActionWiring {
    bool copyText = true;
    bool deleteScreenshot = true;
    bool share = true;
    bool inspector = true;
    bool toggleHidden = true;
    bool close = true;
};

// Builds the bar's dependencies from the switches. A callback that is switched off is never
// assigned and keeps its default, which is how the tests say "not wired". The calls object is
// captured by reference and must outlive the result.
DetailActionButtonsView::Dependencies detailActionDependencies(DetailActionCalls& calls, DetailActionWiring wiring = {},
                                                               DetailActionButtonsView::PhotosFile photosFile = {}) {
    DetailActionButtonsView::Dependencies dependencies;
    if (wiring.toggleHidden) dependencies.toggleHidden = calls.counter("toggleHidden");
    if (wiring.close) dependencies.close = calls.counter("close");
    if (wiring.copyText) dependencies.copyText = calls.counter("copyText");
    if (wiring.deleteScreenshot) dependencies.deleteScreenshot = calls.counter("delete");
    if (wiring.share)
        dependencies.share = [&calls](const QUrl& file, QWidget* anchor) { calls.shares.emplace_back(file, anchor); };
    dependencies.photosFile = std::move(photosFile);
    // The inspector is a plain flag, not a callback: its toggles report through the
    // inspectorTabChanged signal instead.
    dependencies.inspector = wiring.inspector;
    return dependencies;
}

// The bar in reading order: "Hidden" for the badge, each button's accessible name, "|" for a divider,
// a "(disabled)" mark on what cannot be pressed; only what shows.
std::vector<std::string> detailActionRow(const DetailActionButtonsView& bar) {
    std::vector<std::string> row;
    // isVisibleTo asks whether the widget would show if the bar were shown, so the row can be read
    // from a bar that was never put on screen.
    if (bar.hiddenBadge()->isVisibleTo(&bar)) row.push_back(bar.hiddenBadge()->accessibleName().toStdString());
    // The buttons sit in a nested layout that must stay the last item of the bar's own layout.
    // Adding an item after it would make this read the wrong one.
    const QLayout* buttons = bar.layout()->itemAt(bar.layout()->count() - 1)->layout();
    for (int i = 0; i < buttons->count(); ++i) {
        const QWidget* widget = buttons->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are passed over, as are hidden widgets.
        if (!widget || !widget->isVisibleTo(&bar)) continue;
        const auto* button = qobject_cast<const QToolButton*>(widget);
        // Whatever is not a tool button is taken for a divider, so a new kind of widget in this
        // layout would read as "|" too.
        std::string entry = button ? button->accessibleName().toStdString() : "|";
        if (!widget->isEnabled()) entry += " (disabled)";
        row.push_back(entry);
    }
    return row;
}

// The menu's visible items: "---" for a separator.
std::vector<std::string> detailActionMenuRows(const QMenu& menu) {
    std::vector<std::string> rows;
    for (const QAction* action : menu.actions()) {
        // Hidden actions are left out, separators included, so a separator that stays visible
        // without Delete would show up as a stray "---".
        if (!action->isVisible()) continue;
        rows.push_back(action->isSeparator() ? "---" : action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)"));
    }
    return rows;
}

// QIcon has no equality operator, so icons are compared by the pixels they draw at one size. Both
// sides of a comparison must use the same side length.
QImage detailActionIconImage(const QIcon& icon, int side) { return icon.pixmap(side).toImage(); }

// Makes a source from a path alone and writes nothing to disk; tests that read the file back must
// create it first.
ScreenshotSource detailActionFile(const QString& path) {
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 100, std::nullopt));
}

// The relative path is what the share test's lookup goes by. An empty one stands for an item that
// the library keeps no file of.
ScreenshotSource detailActionPhoto(const QString& localIdentifier, const QString& relativePath) {
    library::PhotosAsset asset{localIdentifier, std::nullopt, 40, 30};
    asset.relativePath = relativePath;
    return ScreenshotSource(asset);
}

TEST(DetailActionButtonsViewTest, ShowsTheEntriesEachInputCallsFor) {
    // The full row is shared by two cases: everything wired, and Delete missing. The latter leaves
    // the row unchanged because the menu still has its hide entry; the menu button goes only when
    // both entries are unwired.
    const std::vector<std::string> full = {"Copy Text", "Share", "More Actions", "|", "Info", "Similar", "|", "Close"};
    const struct {
        const char* name;
        DetailActionWiring wiring;
        bool hidden;
        bool image;
        std::vector<std::string> row;
    } cases[] = {
        {"everything wired, with an image", {}, false, true, full},
        {"hidden", {}, true, true,
         {"Hidden", "Copy Text", "Share", "More Actions", "|", "Info", "Similar", "|", "Close"}},
        {"no image yet: no Share", {}, false, false, {"Copy Text", "More Actions", "|", "Info", "Similar", "|", "Close"}},
        {"no image and no copy: the row begins with the menu", {.copyText = false}, false, false,
         {"More Actions", "|", "Info", "Similar", "|", "Close"}},
        {"no inspector: one divider, before Close", {.inspector = false}, false, true,
         {"Copy Text", "Share", "More Actions", "|", "Close"}},
        {"no share targets", {.share = false}, false, true,
         {"Copy Text", "More Actions", "|", "Info", "Similar", "|", "Close"}},
        {"no delete: the menu still hides", {.deleteScreenshot = false}, false, true, full},
        {"neither hide nor delete: no menu", {.deleteScreenshot = false, .toggleHidden = false}, false, true,
         {"Copy Text", "Share", "|", "Info", "Similar", "|", "Close"}},
        {"no close", {.close = false}, true, true,
         {"Hidden", "Copy Text", "Share", "More Actions", "|", "Info", "Similar", "|"}},
    };
    // A new bar is built for each case, so nothing carries over from the one before. It is never
    // shown, which detailActionRow allows for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetailActionCalls calls;
        DetailActionButtonsView bar(detailActionDependencies(calls, c.wiring));
        bar.setScreenshot(detailActionFile(QStringLiteral("/shots/a.png")));
        bar.setHidden(c.hidden);
        bar.setImageAvailable(c.image);
        EXPECT_EQ(detailActionRow(bar), c.row);
    }
}

TEST(DetailActionButtonsViewTest, FollowsTheHiddenStateAndTheImageAsTheyChange) {
    DetailActionCalls calls;
    // With no copy button and no inspector the row is short, so the badge and Share are the
    // entries that come and go.
    DetailActionButtonsView bar(detailActionDependencies(calls, {.copyText = false, .inspector = false}));
    bar.show();
    // Before setImageAvailable is called there is no Share: a new bar counts as having no image.
    EXPECT_EQ(detailActionRow(bar), (std::vector<std::string>{"More Actions", "|", "Close"}));
    bar.setImageAvailable(true);
    bar.setHidden(true);
    EXPECT_EQ(detailActionRow(bar), (std::vector<std::string>{"Hidden", "Share", "More Actions", "|", "Close"}));
    // isVisible is true only when the ancestors are on screen too, so this needs the show() above,
    // unlike the isVisibleTo used for the row.
    EXPECT_TRUE(bar.hiddenBadge()->isVisible());
    // Both states are taken back again, to prove that the entries also leave and the row returns
    // to exactly what it was.
    bar.setHidden(false);
    bar.setImageAvailable(false);
    EXPECT_EQ(detailActionRow(bar), (std::vector<std::string>{"More Actions", "|", "Close"}));
    EXPECT_FALSE(bar.hiddenBadge()->isVisible());
}

TEST(DetailActionButtonsViewTest, EveryButtonSaysWhatItDoesAndShowsItsSymbol) {
    DetailActionCalls calls;
    DetailActionButtonsView bar(detailActionDependencies(calls));
    // Share shows only with an image, and its laid-out height is checked below along with the
    // others.
    bar.setImageAvailable(true);
    bar.show();
    // The expected icons are drawn in the secondary label colour of the bar's own palette, so the
    // comparison holds whatever palette the platform supplies.
    const QColor secondary = labelColors::secondary(bar.palette());
    const int side = DetailActionButtonsView::symbolSide;
    const struct {
        QToolButton* button;
        const char* name;
        SystemSymbol symbol;
    } cases[] = {
        {bar.copyTextButton(), "Copy Text", SystemSymbol::docOnDoc},
        {bar.shareButton(), "Share", SystemSymbol::squareAndArrowUp},
        {bar.moreActionsButton(), "More Actions", SystemSymbol::ellipsisCircle},
        {bar.closeButton(), "Close", SystemSymbol::xmark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->accessibleName(), QString::fromUtf8(c.name));
        // Name and tooltip are the same text, so what a pointer user reads matches what assistive
        // technology announces.
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.name));
        EXPECT_EQ(detailActionIconImage(c.button->icon(), side),
                  detailActionIconImage(systemSymbolIcon(c.symbol, secondary, side), side));
        EXPECT_EQ(c.button->height(), DetailActionButtonsView::buttonSide);
    }
    EXPECT_EQ(bar.copyTextButton()->text(), QStringLiteral("Copy Text"));
    // The label is never cut: the button is as wide as its inset symbol and whole text.
    EXPECT_GE(bar.copyTextButton()->sizeHint().width(),
              16 + side + QFontMetrics(bar.copyTextButton()->font()).horizontalAdvance(QStringLiteral("Copy Text")));
    EXPECT_EQ(bar.moreActionsButton()->menu(), bar.moreActionsMenu());
    // InstantPopup opens the menu on the press itself, with no delay and no separate click action
    // of the button.
    EXPECT_EQ(bar.moreActionsButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(bar.hiddenBadge()->accessibleName(), QStringLiteral("Hidden"));
}

// The toggle entry names what a press will do, not the present state: a shown screenshot offers
// "Hide from Library" with the struck-out eye, a hidden one "Show in Library" with the open eye.
// The separator comes and goes with Delete.
TEST(DetailActionButtonsViewTest, TheMenuOffersShowOrHideAndDeleteOnlyWhenWired) {
    const struct {
        const char* name;
        bool hidden;
        bool deletes;
        std::vector<std::string> rows;
        SystemSymbol toggleSymbol;
    } cases[] = {
        {"shown, deletes", false, true, {"Hide from Library", "---", "Delete…"}, SystemSymbol::eyeSlash},
        {"hidden, deletes", true, true, {"Show in Library", "---", "Delete…"}, SystemSymbol::eye},
        {"shown, no delete", false, false, {"Hide from Library"}, SystemSymbol::eyeSlash},
        {"hidden, no delete", true, false, {"Show in Library"}, SystemSymbol::eye},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetailActionCalls calls;
        DetailActionButtonsView bar(detailActionDependencies(calls, {.deleteScreenshot = c.deletes}));
        // The state is set before the menu is read, so label and symbol must follow setHidden
        // without the menu being opened.
        bar.setHidden(c.hidden);
        const QMenu& menu = *bar.moreActionsMenu();
        EXPECT_EQ(detailActionMenuRows(menu), c.rows);
        // Menu icons are compared at the small icon size of the menu's own style, not at the bar's
        // symbolSide.
        const int side = menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
        EXPECT_EQ(detailActionIconImage(bar.toggleHiddenAction()->icon(), side),
                  detailActionIconImage(systemSymbolIcon(c.toggleSymbol, labelColors::primary(bar.palette()), side), side));
        // The delete icon is looked at only when Delete is wired, as its entry is otherwise absent
        // from the rows.
        if (c.deletes) {
            EXPECT_EQ(detailActionIconImage(bar.deleteAction()->icon(), side),
                      detailActionIconImage(
                          systemSymbolIcon(SystemSymbol::trash, labelColors::destructive(bar.palette()), side), side));
        }
    }
}

TEST(DetailActionButtonsViewTest, PressesReachTheirCallbacksAndEscapeIsLeftToTheOwner) {
    DetailActionCalls calls;
    QWidget window;
    // The window owns the bar and deletes it. The calls object is declared before the window, so
    // the callbacks that point to it stay valid until the bar is gone.
    auto* bar = new DetailActionButtonsView(detailActionDependencies(calls), &window);
    (new QVBoxLayout(&window))->addWidget(bar);
    bar->setImageAvailable(true);
    window.show();
    window.activateWindow();
    // Key presses are sent further down, so the test stops here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::mouseClick(bar->copyTextButton(), Qt::LeftButton);
    EXPECT_EQ(calls.counts, (std::map<std::string, int>{{"copyText", 1}}));
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls.counts, (std::map<std::string, int>{{"copyText", 1}, {"close", 1}}));
    // The two menu actions are triggered directly. Pressing the menu button would open a popup
    // that does not return until it is closed, and the test would hang there.
    bar->toggleHiddenAction()->trigger();
    bar->deleteAction()->trigger();
    // The comparison covers the whole map: the two earlier counts must still be one, and no
    // callback may have run twice.
    EXPECT_EQ(calls.counts,
              (std::map<std::string, int>{{"copyText", 1}, {"close", 1}, {"toggleHidden", 1}, {"delete", 1}}));
    // Escape is the panel's key, bound by the owner: the bar alone does not close on it.
    QTest::keyClick(bar->closeButton(), Qt::Key_Escape);
    // The count is still the one from the mouse click above, so the key press added nothing even
    // with the close button as its target.
    EXPECT_EQ(calls.counts["close"], 1);
    // Share was available all along, yet no other press may reach it.
    EXPECT_TRUE(calls.shares.empty());
}

// The rule behind the table: pressing the toggle of the open tab gives no tab, and any other press
// opens the pressed toggle's tab. From info, Info gives nullopt and Similar gives similar. The
// Source tab has no toggle here, so both start unchecked and Info opens info.
TEST(DetailActionButtonsViewTest, TheTogglesFollowTheTabAndReportWhatTheyChange) {
    const struct {
        const char* name;
        Tab before;
        bool pressSimilar;
        Tab after;
    } cases[] = {
        {"Info opens the inspector", std::nullopt, false, DetailInspectorTab::info},
        {"Similar opens the inspector", std::nullopt, true, DetailInspectorTab::similar},
        {"the selected toggle closes it", DetailInspectorTab::info, false, std::nullopt},
        {"the selected Similar closes it", DetailInspectorTab::similar, true, std::nullopt},
        {"the other toggle switches straight over", DetailInspectorTab::info, true, DetailInspectorTab::similar},
        {"Info from Similar", DetailInspectorTab::similar, false, DetailInspectorTab::info},
        {"from the Source tab", DetailInspectorTab::source, false, DetailInspectorTab::info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetailActionCalls calls;
        DetailActionButtonsView bar(detailActionDependencies(calls));
        bar.show();
        // The spy is attached before the first setInspectorTab, otherwise a signal sent by that
        // write would be missed.
        QSignalSpy changes(&bar, &DetailActionButtonsView::inspectorTabChanged);
        bar.setInspectorTab(c.before);
        EXPECT_EQ(changes.count(), 0) << "the owner's own write is not reported back";
        EXPECT_EQ(bar.infoToggle()->isChecked(), c.before == DetailInspectorTab::info);
        EXPECT_EQ(bar.similarToggle()->isChecked(), c.before == DetailInspectorTab::similar);

        QTest::mouseClick(c.pressSimilar ? bar.similarToggle() : bar.infoToggle(), Qt::LeftButton);
        EXPECT_EQ(bar.inspectorTab(), c.after);
        // Exactly one signal, also when switching straight from one tab to the other: no closed
        // state is reported in between. It is an assertion that stops the case because front()
        // below needs an entry.
        ASSERT_EQ(changes.count(), 1);
        // The signal's argument arrives as a QVariant holding the optional tab, so a closed
        // inspector is a nullopt value and not a missing argument.
        EXPECT_EQ(changes.front().front().value<Tab>(), c.after);
        EXPECT_EQ(bar.infoToggle()->isChecked(), c.after == DetailInspectorTab::info);
        EXPECT_EQ(bar.similarToggle()->isChecked(), c.after == DetailInspectorTab::similar);
        // The tooltip names the effect of the next press, so it changes to "Hide" once the tab is
        // open.
        EXPECT_EQ(bar.infoToggle()->toolTip(),
                  c.after == DetailInspectorTab::info ? QStringLiteral("Hide Info") : QStringLiteral("Show Info"));
        EXPECT_EQ(bar.similarToggle()->toolTip(), c.after == DetailInspectorTab::similar ? QStringLiteral("Hide Similar")
                                                                                          : QStringLiteral("Show Similar"));
        // The toggles speak through the signal alone; none of the counted callbacks may run.
        EXPECT_EQ(calls.counts, (std::map<std::string, int>{}));
    }
}

TEST(DetailActionButtonsViewTest, ASelectedToggleTakesTheAccentColour) {
    DetailActionCalls calls;
    DetailActionButtonsView bar(detailActionDependencies(calls));
    const int side = DetailActionButtonsView::symbolSide;
    // Both versions of each symbol are drawn up front from the bar's palette, so the checks below
    // compare against fixed images.
    const QImage infoAccent = detailActionIconImage(
        systemSymbolIcon(SystemSymbol::infoCircle, labelColors::accent(bar.palette()), side), side);
    const QImage infoSecondary = detailActionIconImage(
        systemSymbolIcon(SystemSymbol::infoCircle, labelColors::secondary(bar.palette()), side), side);
    const QImage similarAccent = detailActionIconImage(
        systemSymbolIcon(SystemSymbol::sparkleMagnifyingGlass, labelColors::accent(bar.palette()), side), side);
    const QImage similarSecondary = detailActionIconImage(
        systemSymbolIcon(SystemSymbol::sparkleMagnifyingGlass, labelColors::secondary(bar.palette()), side), side);
    bar.setInspectorTab(DetailInspectorTab::info);
    EXPECT_EQ(detailActionIconImage(bar.infoToggle()->icon(), side), infoAccent);
    EXPECT_EQ(detailActionIconImage(bar.similarToggle()->icon(), side), similarSecondary);
    // Switching tabs must redraw both toggles: info falls back to the secondary colour while
    // similar takes the accent.
    bar.setInspectorTab(DetailInspectorTab::similar);
    EXPECT_EQ(detailActionIconImage(bar.infoToggle()->icon(), side), infoSecondary);
    EXPECT_EQ(detailActionIconImage(bar.similarToggle()->icon(), side), similarAccent);
}

TEST(DetailActionButtonsViewTest, TheSimilarLabelCarriesTheCountFromOne) {
    const struct {
        int count;
        const char* label;
    } cases[] = {{-3, "Similar"}, {0, "Similar"}, {1, "Similar (1)"}, {12, "Similar (12)"}, {1234, "Similar (1234)"}};
    // Counts below one give the bare label, so -3 and 0 both read "Similar" while 1 already reads
    // "Similar (1)". Large numbers get no group separator: 1234 stays "1234".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(DetailActionButtonsView::similarLabel(c.count), QString::fromUtf8(c.label));
        DetailActionCalls calls;
        DetailActionButtonsView bar(detailActionDependencies(calls));
        bar.setSimilarCount(c.count);
        // The accessible name carries the count as well, in the same text that similarLabel
        // returns.
        EXPECT_EQ(bar.similarToggle()->accessibleName(), QString::fromUtf8(c.label));
        // The tooltip is a verb in front of the whole label: for 12 it reads "Show Similar (12)",
        // and "Hide Similar (12)" once the tab is open.
        EXPECT_EQ(bar.similarToggle()->toolTip(), QStringLiteral("Show ") + QString::fromUtf8(c.label));
        bar.setInspectorTab(DetailInspectorTab::similar);
        EXPECT_EQ(bar.similarToggle()->toolTip(), QStringLiteral("Hide ") + QString::fromUtf8(c.label));
        // The count belongs to Similar alone and must not reach Info's name.
        EXPECT_EQ(bar.infoToggle()->accessibleName(), QStringLiteral("Info"));
    }
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need a temporary
// folder get a fixture with a name of its own.
class DetailActionButtonsShareTest : public glimmerdeck::test::TempRootTest {};

TEST_F(DetailActionButtonsShareTest, ShareHandsOutTheOriginalFileAtTheShareButton) {
    const QString file = path(QStringLiteral("Desktop/Shot 1.png"));
    const QString original = path(QStringLiteral("Library/originals/2026/12/IMG_0042.JPG"));
    QDir().mkpath(QFileInfo(file).path());
    QDir().mkpath(QFileInfo(original).path());
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(400, 300), file, "PNG");
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(3000, 2000), original, "JPG");
    // The original's bytes are read before anything is shared. Saving a decoded image as JPG again
    // would generally give different bytes, so comparing them tells the file itself from a new
    // copy.
    QFile originalFile(original);
    ASSERT_TRUE(originalFile.open(QIODevice::ReadOnly));
    const QByteArray originalBytes = originalFile.readAll();
    const QString library = path(QStringLiteral("Library/originals"));
    // The photo library's lookup: the item's file under the library folder.
    const auto photosFile = [library](const library::PhotosAsset& asset) -> std::optional<QString> {
        // Without a relative path there is no file to name. Otherwise "2026/12/IMG_0042.JPG" is
        // joined to the originals folder, which gives exactly the path written above.
        if (asset.relativePath.isEmpty()) return std::nullopt;
        return QDir(library).filePath(asset.relativePath);
    };

    // An empty expected path means that nothing may be shared. Two cases get there in different
    // ways: the lookup runs and finds no file, or there is no lookup to ask although the item has
    // a relative path.
    const struct {
        const char* name;
        ScreenshotSource screenshot;
        bool withLookup;
        std::optional<QString> shared;
    } cases[] = {
        {"a file shares itself", detailActionFile(file), true, file},
        {"a photo-library item shares its original", detailActionPhoto(QStringLiteral("A1/L0/001"), QStringLiteral("2026/12/IMG_0042.JPG")),
         true, original},
        {"a photo-library item the library keeps no file of", detailActionPhoto(QStringLiteral("B2/L0/001"), QString()),
         true, std::nullopt},
        {"a photo-library item without the library's lookup",
         detailActionPhoto(QStringLiteral("A1/L0/001"), QStringLiteral("2026/12/IMG_0042.JPG")), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetailActionCalls calls;
        // The nullptr becomes an empty PhotosFile, which is the unwired state; the other callbacks
        // keep their default wiring.
        DetailActionButtonsView bar(
            detailActionDependencies(calls, {}, c.withLookup ? DetailActionButtonsView::PhotosFile(photosFile) : nullptr));
        bar.setScreenshot(c.screenshot);
        // The image is available in all four cases, so a missing share comes from the missing file
        // and not from a missing image.
        bar.setImageAvailable(true);
        bar.show();
        QTest::mouseClick(bar.shareButton(), Qt::LeftButton);
        if (!c.shared) {
            EXPECT_EQ(bar.shareItem(), std::nullopt);
            EXPECT_TRUE(calls.shares.empty()) << "no item: nothing is shared";
            // The checks below dereference the expected path, so a case without one has to end
            // here.
            continue;
        }
        // Stops the test on a wrong count, because front() on an empty vector would be undefined.
        ASSERT_EQ(calls.shares.size(), 1U);
        EXPECT_EQ(calls.shares.front().first, QUrl::fromLocalFile(*c.shared));
        // The anchor is the share button itself, so whatever the owner opens can be placed at the
        // button.
        EXPECT_EQ(calls.shares.front().second, bar.shareButton());
        // shareItem and the callback must agree on the file, as a caller may ask for the item
        // without a press.
        EXPECT_EQ(bar.shareItem(), QUrl::fromLocalFile(*c.shared));
        // The very file, not a re-encoded copy of the image on screen.
        QFile shared(calls.shares.front().first.toLocalFile());
        ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
        // The bytes were kept only for the library original; the plain file is covered by the URL
        // comparison above.
        if (*c.shared == original) {
            EXPECT_EQ(shared.readAll(), originalBytes);
        }
        // A second press shares again.
        QTest::mouseClick(bar.shareButton(), Qt::LeftButton);
        EXPECT_EQ(calls.shares.size(), 2U);
    }
}

// The file exists on disk and the source points to it, so the missing image is the one thing that
// holds the share back.
TEST_F(DetailActionButtonsShareTest, WithoutAnImageNothingIsShared) {
    const QString file = path(QStringLiteral("shot.png"));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(40, 30), file, "PNG");
    DetailActionCalls calls;
    DetailActionButtonsView bar(detailActionDependencies(calls));
    bar.setScreenshot(detailActionFile(file));
    bar.show();
    EXPECT_FALSE(bar.shareButton()->isVisible());
    // click() works on a hidden button, unlike a real mouse press, so this reaches the handler and
    // proves that it does not rely on the button being out of sight.
    bar.shareButton()->click();
    EXPECT_EQ(bar.shareItem(), std::nullopt);
    EXPECT_TRUE(calls.shares.empty());
    // The flag alone turns sharing on; the screenshot set earlier is kept and need not be set
    // again.
    bar.setImageAvailable(true);
    EXPECT_TRUE(bar.shareButton()->isVisible());
    EXPECT_EQ(bar.shareItem(), QUrl::fromLocalFile(file));
}

class DetailActionButtonsGrabTest : public glimmerdeck::test::TempRootTest {};

TEST_F(DetailActionButtonsGrabTest, TheBarIsLegibleInALightAndADarkPalette) {
    // Light and dark, each with and without the badge, make four grabs; the file name carries both
    // choices so that none overwrites another.
    for (const bool dark : {false, true}) {
        for (const bool hidden : {false, true}) {
            const QString name = QStringLiteral("detail-action-buttons-%1-%2.png")
                                     .arg(detailGrabs::paletteName(dark), hidden ? QStringLiteral("hidden")
                                                                                 : QStringLiteral("shown"));
            SCOPED_TRACE(name.toStdString());
            DetailActionCalls calls;
            QWidget window;
            // The palette goes on the window and the bar inherits it as a child, so this also
            // covers colours that come from the parent.
            window.setPalette(detailGrabs::palette(dark));
            window.setAutoFillBackground(true);
            auto* bar = new DetailActionButtonsView(detailActionDependencies(calls), &window);
            auto* column = new QVBoxLayout(&window);
            // Without margins the bar spans the whole window, so bar and grab share the same
            // coordinates and width.
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(bar);
            bar->setImageAvailable(true);
            bar->setHidden(hidden);
            bar->setSimilarCount(7);
            // The selected toggle is tied to the hidden state, so the grabs cover both toggles in
            // their selected look without doubling the number of cases.
            bar->setInspectorTab(hidden ? Tab(DetailInspectorTab::similar) : Tab(DetailInspectorTab::info));
            window.resize(620, window.sizeHint().height());
            window.show();
            // Layouts are otherwise updated when events are processed; activating it now makes the
            // geometry below final.
            window.layout()->activate();
            // One row of buttons between two vertical insets: neither the badge nor the counted
            // label may make the bar taller.
            EXPECT_EQ(bar->height(), 2 * DetailActionButtonsView::verticalInset + DetailActionButtonsView::buttonSide);
            // The row ends at the trailing inset, the badge starts at the leading one.
            EXPECT_EQ(bar->closeButton()->geometry().right() + 1, bar->width() - DetailActionButtonsView::horizontalInset);
            if (hidden) {
                EXPECT_EQ(bar->hiddenBadge()->x(), DetailActionButtonsView::horizontalInset);
            }

            const QImage image = window.grab().toImage();
            detailGrabs::save(image, root(), name);
            const double background = detailGrabs::luminance(detailGrabs::palette(dark).color(QPalette::Window));
            int standingOut = 0;
            int orange = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // The difference is taken as an absolute value, so dark symbols on a light
                    // window and light ones on a dark window count alike.
                    if (std::abs(detailGrabs::luminance(pixel) - background) > 0.25) ++standingOut;
                    // hueF runs from 0 to 1 around the circle, so 0.04 to 0.14 is about 14 to 50
                    // degrees. Greys report a hue of -1 and drop out; the saturation and value
                    // limits drop pale and dark pixels of the same hue.
                    if (pixel.hueF() > 0.04 && pixel.hueF() < 0.14 && pixel.saturationF() > 0.6 && pixel.valueF() > 0.5)
                        ++orange;
                }
            }
            // A low count suffices: it proves that something readable was drawn without depending
            // on the exact shapes of the platform's font.
            EXPECT_GT(standingOut, 150) << "the symbols and the label stand out from the window";
            if (hidden) {
                EXPECT_GT(orange, 40) << "the badge shows in orange";
            } else {
                // Exactly zero, so nothing else in the bar may use this range of hues; otherwise
                // the count above would not prove that the badge is there.
                EXPECT_EQ(orange, 0);
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
