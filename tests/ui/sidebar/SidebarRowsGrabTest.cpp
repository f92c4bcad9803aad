// Every kind of sidebar row stacked as the sources list shows them, grabbed in a light and a dark
// palette (also into $GLIMMERDECK_GRAB_DIR when set); the captions, switches and dimmed rows stay
// legible in both.
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"
#include "ui/sidebar/SidebarDesktopSourceRowView.h"
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarPhotosToggleRowView.h"
#include "ui/sidebar/SidebarRowView.h"
#include "ui/sidebar/SidebarSectionHeader.h"

#include "support/ui/DetailGrabPalettes.h"
#include "support/TempRoot.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// The temporary root is where the grabbed images are saved, through root().
class SidebarRowsGrabTest : public glimmerdeck::test::TempRootTest {};

// The strongest contrast to the window found in `area`: the ink of what is painted there.
double sidebarRowsGrabInkContrast(const QImage& image, const QRect& area, const QColor& window) {
    // The difference is taken without its sign, so the same measure serves dark ink on light and
    // light ink on dark. An empty area, or one filled with the window colour, gives 0. Image
    // pixels are taken as widget coordinates, which holds at a device pixel ratio of 1.
    double best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, std::abs(detailGrabs::luminance(image.pixelColor(x, y)) - detailGrabs::luminance(window)));
    return best;
}

TEST_F(SidebarRowsGrabTest, TheRowsReadWellInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        QWidget column;
        column.setPalette(detailGrabs::palette(dark));
        column.setAutoFillBackground(true);
        // The rows are made without a parent. Adding them to this layout makes the column their
        // parent, so they are deleted with it at the end of each pass.
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);

        auto* library = new SidebarSectionHeader(QStringLiteral("Library"));
        library->setContentsMargins(16, 4, 16, 4);
        layout->addWidget(library);
        auto* all = new SidebarRowView;
        all->setContent({.icon = QStringLiteral("photo.stack"), .title = QStringLiteral("All Screenshots"), .count = 1284,
                         .isSelected = true});
        layout->addWidget(all);
        auto* photos = new SidebarRowView;
        // A loading row with a count of 0 shows the spinner and the count side by side.
        photos->setContent({.icon = QStringLiteral("photo.on.rectangle.angled"), .title = QStringLiteral("Screenshots"),
                            .count = 0, .isLoading = true});
        layout->addWidget(photos);
        auto* usePhotos = new SidebarPhotosToggleRowView;
        layout->addWidget(usePhotos);
        auto* clipboard = new SidebarClipboardCaptureRowView;
        clipboard->setCaptureEnabled(true);
        layout->addWidget(clipboard);

        auto* folders = new SidebarSectionHeader(QStringLiteral("Folders"));
        folders->setContentsMargins(16, 12, 16, 4);
        layout->addWidget(folders);
        auto* desktop = new SidebarDesktopSourceRowView;
        desktop->setRequestingAccess(true);
        layout->addWidget(desktop);
        auto* copied = new SidebarFolderRowView;
        copied->setContent({.folderName = QStringLiteral("Copied Images"), .count = 7});
        layout->addWidget(copied);
        auto* longFolder = new SidebarFolderRowView;
        // Designated initialisers have to follow the order of declaration. In a folder row's
        // content isSelected comes before count, in a navigation row's content after it.
        longFolder->setContent({.folderName = QStringLiteral("Screenshots of the quarterly design review 2026"),
                                .isSelected = true, .count = 31});
        layout->addWidget(longFolder);
        auto* add = new SidebarRowView;
        add->setContent({.icon = QStringLiteral("folder.badge.plus"), .title = QStringLiteral("Add Folder…")});
        // This is the row the dimming checks below measure.
        add->setEnabled(false);
        layout->addWidget(add);
        layout->addStretch();

        column.resize(260, column.sizeHint().height());
        column.show();
        // Applies the layout at once, because both the grab and the pos() calls below need the
        // rows in their final places.
        column.layout()->activate();
        const QImage image = column.grab().toImage();
        detailGrabs::save(image, root(), QStringLiteral("sidebar-rows-%1.png").arg(detailGrabs::paletteName(dark)));

        const QColor window = column.palette().color(QPalette::Window);
        const auto areaOf = [&](QWidget* widget, const QRectF& local) {
            // Item rectangles are in the row's own coordinates, the image in the column's. The
            // rows are direct children, so pos() is the whole offset: a title at (16, 4) in a row
            // at (0, 100) is looked for at (16, 104).
            return QRectF(local.translated(widget->pos())).toAlignedRect();
        };
        // The caption has a lower bar than the row titles, 0.35 against 0.5.
        EXPECT_GT(sidebarRowsGrabInkContrast(image, areaOf(library, library->contentsRect()), window), 0.35);
        EXPECT_GT(sidebarRowsGrabInkContrast(image, areaOf(usePhotos, usePhotos->itemLayout().title), window), 0.5);
        EXPECT_GT(sidebarRowsGrabInkContrast(image, areaOf(copied, copied->itemLayout().title), window), 0.5);
        // Dimmed rows are still seen, at less strength than a plain row.
        const double disabledInk = sidebarRowsGrabInkContrast(image, areaOf(add, add->itemLayout().title), window);
        EXPECT_GT(disabledInk, 0.2);
        // The comparison is with an enabled row in the same image, so it holds for either palette
        // without a fixed upper limit.
        EXPECT_LT(disabledInk, sidebarRowsGrabInkContrast(image, areaOf(copied, copied->itemLayout().title), window));
        // At a width of 260 this name does not fit beside its count, so it is shortened and the
        // tooltip carries it in full.
        EXPECT_TRUE(longFolder->shownTitle().contains(QChar(0x2026)));
        EXPECT_EQ(longFolder->toolTip(), longFolder->content().folderName);
    }
}

} // namespace
} // namespace glimmerdeck::ui
