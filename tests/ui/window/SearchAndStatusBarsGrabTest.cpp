// The toolbar search bar, the selection header's bar and the status line drawn in a light and a dark
// palette, each state grabbed to a PNG (also into $GLIMMERDECK_GRAB_DIR when set, to look at).
#include "ui/gallery/SearchBarView.h"
#include "ui/search/ToolbarSearchBar.h"
#include "ui/window/StatusBarView.h"

#include "core/VirtualClock.h"
#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace glimmerdeck::ui {
namespace {

// The shared grab palette, with disabled text at half strength as a desktop draws it.
QPalette barsGrabPalette(bool dark) {
    QPalette palette = detailGrabs::palette(dark);
    // Only the Disabled group is written, and its colours start from the Active ones, so enabled
    // bars keep the shared palette exactly. QPalette::Window is left out on purpose: grab() fills
    // and compares against that colour, which has to stay opaque.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::AlternateBase, QPalette::Text, QPalette::Button,
                                           QPalette::ButtonText, QPalette::Mid, QPalette::Highlight,
                                           QPalette::HighlightedText, QPalette::PlaceholderText}) {
        QColor disabled = palette.color(QPalette::Active, role);
        disabled.setAlphaF(0.5F);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

// Pins the default locale, because the bars print grouped numbers such as 3,400, and takes its
// output folder from the temp root of the base class.
class SearchAndStatusBarsGrabTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // The default locale belongs to the whole process, so it is handed back before the base
        // tears down; otherwise tests run later would inherit US English.
        QLocale::setDefault(QLocale::system());
        TempRootTest::TearDown();
    }

    // Grabs `content` on a window of the palette and checks that something stands out from the
    // window colour: pixels at least `contrast` apart from it in luminance (a faded bar less).
    void grab(const QString& name, bool dark, const std::function<QWidget*(QWidget*)>& content, int width,
              double contrast = 0.3) {
        // Puts the state's name into every failure below. An ASSERT here leaves only this helper,
        // so the remaining states are still grabbed after one has failed.
        SCOPED_TRACE(name.toStdString());
        QWidget window;
        window.setPalette(barsGrabPalette(dark));
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(8, 8, 8, 8);
        // The builder gets the window as parent, so the bar and the layout are deleted with the
        // window when this function returns. The margins take 16 pixels: a 700 pixel window leaves
        // the bar 684.
        column->addWidget(content(&window));
        window.resize(width, window.sizeHint().height());
        window.show();
        // Applies the layout at once, as no event loop runs between show() and the grab to deliver
        // a pending layout request.
        window.layout()->activate();
        const QImage image = window.grab().toImage();
        const QString file = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path(file)));
        // An unset and an empty variable are treated alike: no copy is written. The copy is for
        // looking at only, so its result is not checked, unlike the save into the temp root above.
        if (const QByteArray folder = qgetenv("GLIMMERDECK_GRAB_DIR"); !folder.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(file));
        }
        const double background = detailGrabs::luminance(barsGrabPalette(dark).color(QPalette::Window));
        // The margins and untouched background have a difference of about zero and do not count,
        // so the total measures what the bar itself drew. The comparison is strict, and more than
        // 40 such pixels are needed.
        int standingOut = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::abs(detailGrabs::luminance(image.pixelColor(x, y)) - background) > contrast) ++standingOut;
        EXPECT_GT(standingOut, 40) << "nothing legible in " << file.toStdString();
    }
};

TEST_F(SearchAndStatusBarsGrabTest, EveryStateIsLegibleInALightAndADarkPalette) {
    // The clock is not advanced in this test, so the age in the status line is the same in every
    // grab.
    const auto clock = std::make_shared<VirtualClock>();
    for (const bool dark : {false, true}) {
        // Returns a builder rather than a bar, since the parent window exists only once grab() has
        // made it. The builder copies its arguments and so does not depend on this call's
        // parameters still being alive.
        const auto toolbar = [](double width, std::optional<ToolbarSearchBar::Scope> scope, ToolbarSearchBar::Status status,
                                const QString& text, bool enabled) {
            return [=](QWidget* parent) -> QWidget* {
                auto* bar = new ToolbarSearchBar(parent);
                bar->setPlaceholder(enabled ? QStringLiteral("Search by text, topic, or appearance")
                                            : QStringLiteral("Preparing search…"));
                bar->setPreferredWidth(width);
                bar->setScope(std::move(scope));
                bar->setStatus(status);
                bar->setText(text);
                bar->setSearchEnabled(enabled);
                return bar;
            };
        };
        // The third field is the chip's content width, measured from the very title that is shown.
        // The two scopes differ only in their symbol.
        const ToolbarSearchBar::Scope folder{QStringLiteral("Screenshots"), QStringLiteral("folder"),
                                             ToolbarSearchBar::measureChipContentWidth(QStringLiteral("Screenshots"))};
        const ToolbarSearchBar::Scope photos{QStringLiteral("Screenshots"), QStringLiteral("photo.on.rectangle.angled"),
                                             ToolbarSearchBar::measureChipContentWidth(QStringLiteral("Screenshots"))};
        // Each toolbar window is 20 pixels wider than the bar's preferred width, enough for the
        // two 8 pixel margins: 460 + 16 = 476 fits into 480.
        grab(QStringLiteral("toolbar-idle"), dark, toolbar(460, std::nullopt, ToolbarSearchBar::Status::idle(), {}, true), 480);
        grab(QStringLiteral("toolbar-results-folder"), dark,
             toolbar(640, folder, ToolbarSearchBar::Status::results(1234), QStringLiteral("invoice"), true), 660);
        grab(QStringLiteral("toolbar-pending-photos-wide"), dark,
             toolbar(600, photos, ToolbarSearchBar::Status::pending(), QStringLiteral("beach"), true), 620);
        grab(QStringLiteral("toolbar-refining-narrow"), dark,
             toolbar(500, folder, ToolbarSearchBar::Status::refining(), QStringLiteral("red car"), true), 520);
        grab(QStringLiteral("toolbar-empty-narrow"), dark,
             toolbar(500, std::nullopt, ToolbarSearchBar::Status::empty(), QStringLiteral("zebra"), true), 520);
        grab(QStringLiteral("toolbar-empty-wide"), dark,
             toolbar(700, std::nullopt, ToolbarSearchBar::Status::empty(), QStringLiteral("zebra"), true), 720);
        // Disabled text is drawn at half alpha, which brings it about halfway to the background,
        // so the usual 0.3 would be too strict a threshold for this state.
        grab(QStringLiteral("toolbar-disabled"), dark, toolbar(460, std::nullopt, ToolbarSearchBar::Status::idle(), {}, false),
             480, 0.12);

        const auto header = [](qsizetype selected, SearchBarPresentation presentation, bool rename) {
            return [=](QWidget* parent) -> QWidget* {
                auto* bar = new SearchBarView(parent);
                bar->setPresentation(presentation);
                bar->setSelectedCount(selected);
                bar->setRenameVisible(rename);
                return bar;
            };
        };
        // An empty presentation and no selection give the plain header; the next two grabs add a
        // pending query and then a selection of three with the rename control.
        grab(QStringLiteral("header-search"), dark, header(0, {}, false), 700);
        grab(QStringLiteral("header-query-pending"), dark, header(0, {QStringLiteral("invoice"), true}, false), 700);
        grab(QStringLiteral("header-selection"), dark, header(3, {}, true), 700);

        // Fills count, hidden results, network wait, filter name and age together, so the widest
        // form has as many pieces as possible to lay out.
        StatusBarPresentation idle;
        idle.filteredAssetsCount = 12;
        idle.totalAssetsCount = 3400;
        idle.hasActiveSearchQuery = true;
        idle.hiddenAssetCount = 3;
        idle.networkPendingCount = 2;
        idle.activeFilterName = QStringLiteral("Receipts");
        // 300 seconds back reads as five minutes, because ages are cut to whole units.
        idle.lastUpdated = clock->wallNow().addSecs(-300);
        StatusBarPresentation working;
        working.filteredAssetsCount = 40;
        working.totalAssetsCount = 40;
        working.isProcessing = true;
        working.statusMessage = QStringLiteral("Processing 12 of 40 screenshots…");
        working.showsProgressIndicator = true;
        // The inner lambda copies the shared pointer and the presentation, so each status bar is
        // built from its own copies.
        const auto status = [&clock](StatusBarPresentation presentation) {
            return [=](QWidget* parent) -> QWidget* {
                auto* bar = new StatusBarView(clock, parent);
                bar->setPresentation(presentation);
                return bar;
            };
        };
        // One presentation at four widths makes the view choose shorter forms by itself. Only
        // legibility is checked here; the names of the grabs are not compared with the form that
        // was drawn.
        grab(QStringLiteral("status-full"), dark, status(idle), 700);
        grab(QStringLiteral("status-medium"), dark, status(idle), 330);
        grab(QStringLiteral("status-compact"), dark, status(idle), 230);
        grab(QStringLiteral("status-compact-truncated"), dark, status(idle), 120);
        grab(QStringLiteral("status-working"), dark, status(working), 700);
    }
}

} // namespace
} // namespace glimmerdeck::ui
