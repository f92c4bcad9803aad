// The detail inspector: the header and the Similar sections of every state, the Info grid, tiles made
// only as they come into view, a chosen tile, the loading stand-ins, and grabs of both tabs in a light
// and a dark palette (also into $GLIMMERDECK_GRAB_DIR when set, to look at).
#include "ui/detail/DetailInspector.h"

#include "core/VirtualClock.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using library::ScreenshotSource;
using Kind = search::RelatedScreenshotMatchKind;

// The tile of these tests: the image it starts with fitted into a rounded card (the placeholder while
// loading), its position in a corner; a click chooses it.
class DetailInspectorTestTile final : public QWidget {
public:
    // Keeps the tile description it was given, so a test can later read through tile() what the
    // inspector handed over. The accessible name is built from the position and the total.
    DetailInspectorTestTile(DetailInspector::Tile tile, QWidget* parent) : QWidget(parent), m_tile(std::move(tile)) {
        setAccessibleName(QStringLiteral("Open related screenshot %1 of %2")
                              .arg(m_tile.accessibilityPosition)
                              .arg(m_tile.accessibilityTotalCount));
    }

    const DetailInspector::Tile& tile() const { return m_tile; }
    // The counters tell a tile that was hidden and shown again from one that was made anew: after
    // a scroll away and back, shows is 2 and hides is 1.
    int shows = 0;
    int hides = 0;

protected:
    void showEvent(QShowEvent*) override { ++shows; }
    void hideEvent(QHideEvent*) override { ++hides; }
    // A release outside the tile chooses nothing. The call to choose comes last because its answer
    // may replace the tiles, this one included, so nothing of the tile may be used after it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && m_tile.choose) m_tile.choose();
    }
    // Draws from the initial phase alone; an image that is stored later does not change what this
    // tile shows.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset puts the one pixel wide border on whole pixels and keeps it inside
        // the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(card, 6, 6);
        painter.fillPath(outline, palette().color(QPalette::Window));
        if (m_tile.initialPhase.kind() == BrowseImagePhase::Case::loaded) {
            const QImage& image = m_tile.initialPhase.image();
            // The whole image is fitted and centred, not cropped. In a tile of 146 by 180 an image
            // of 640 by 400 becomes 146 by 91.25 and starts 44.375 down; one of 400 by 640 becomes
            // 112.5 by 180 and starts 16.75 in.
            const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            painter.setClipPath(outline);
            painter.drawImage(target, image);
            // The clip has to go before the border is drawn, or the outer half of the line along
            // the rounded outline would be cut off.
            painter.setClipping(false);
        } else {
            ScreenshotPlaceholderSurface::paint(painter, QRectF(rect()), ScreenshotPlaceholderSurface::Style::related,
                                                palette(), 0);
        }
        QColor border = labelColors::primary(palette());
        border.setAlphaF(0.14F);
        painter.setPen(QPen(border, 1));
        painter.drawPath(outline);
    }

private:
    DetailInspector::Tile m_tile;
};

// A small screenshot: a title bar, a picture block and lines of "text" on a tinted page.
QImage detailInspectorScreenshot(int index, QSize size = {640, 400}) {
    QImage image(size, QImage::Format_RGB32);
    // The index picks the hue, so neighbouring pictures can be told apart: index 1 gives 47, and
    // index 9 gives 423, which wraps to 63. The picture block takes the opposite hue, 180 further
    // on.
    const QColor tint = QColor::fromHsv((index * 47) % 360, 70, 245);
    image.fill(tint);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 10), tint.darker(160));
    painter.fillRect(QRect(size.width() / 12, size.height() / 5, size.width() / 3, size.height() / 2),
                     QColor::fromHsv((index * 47 + 180) % 360, 160, 200));
    // The lines start at half the width and are 3, 4 or 5 twelfths of it long in turn, so the
    // longest ends at eleven twelfths and stays on the page.
    for (int line = 0; line < 6; ++line)
        painter.fillRect(QRect(size.width() / 2, size.height() / 5 + line * size.height() / 9,
                               size.width() * (3 + line % 3) / 12, size.height() / 30),
                         tint.darker(220));
    return image;
}

// The tests work out their expected colours from this function, so what they compare with does not
// depend on the platform's theme. Roles that are not set here keep the values of a default
// QPalette.
QPalette detailInspectorPalette(bool dark) {
    QPalette palette;
    // Sets the role for the active, inactive and disabled groups together, so a test window
    // without focus has the same colours as an active one.
    const auto set = [&palette](QPalette::ColorRole role, QColor light, QColor darkColor, bool isDark) {
        palette.setColor(QPalette::All, role, isDark ? darkColor : light);
    };
    set(QPalette::Window, QColor(0xec, 0xec, 0xee), QColor(0x2a, 0x2a, 0x2d), dark);
    set(QPalette::WindowText, QColor(0x1c, 0x1c, 0x1e), QColor(0xe8, 0xe8, 0xea), dark);
    set(QPalette::Base, QColor(0xff, 0xff, 0xff), QColor(0x1e, 0x1e, 0x20), dark);
    set(QPalette::AlternateBase, QColor(0xf4, 0xf4, 0xf5), QColor(0x28, 0x28, 0x2b), dark);
    set(QPalette::Text, QColor(0x1c, 0x1c, 0x1e), QColor(0xe8, 0xe8, 0xea), dark);
    set(QPalette::Button, QColor(0xe9, 0xe9, 0xec), QColor(0x35, 0x35, 0x3a), dark);
    set(QPalette::ButtonText, QColor(0x1c, 0x1c, 0x1e), QColor(0xe8, 0xe8, 0xea), dark);
    set(QPalette::Mid, QColor(0xb8, 0xb8, 0xbc), QColor(0x55, 0x55, 0x5a), dark);
    set(QPalette::Highlight, QColor(0x0a, 0x62, 0xd6), QColor(0x4c, 0x9a, 0xff), dark);
    set(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), dark);
    set(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e), QColor(0x8e, 0x8e, 0x93), dark);
    return palette;
}

// Runs what is queued, deferred deletions included.
void settle() {
    // Without a running event loop processEvents leaves deleteLater requests undelivered, so they
    // are sent by hand afterwards. Otherwise replaced widgets would live on, and the tests that
    // wait for a QPointer to become null would fail.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The weights add up to 1, so white gives 1 and black 0. They are applied to the stored colour
// components as they are, and alpha is ignored; that is enough for comparing contrasts.
double detailInspectorLuminance(QColor color) {
    return 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF();
}

// Any other widget gives an empty string, so an unexpected part shows up in an outline as a blank
// entry and is not passed over.
QString detailInspectorText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return edit->toPlainText();
    return {};
}

class DetailInspectorTest : public glimmerdeck::test::TempRootTest {
protected:
    // A real screenshot file in the temporary root.
    ScreenshotSource file(const QString& name) {
        // The file is written before the asset is made. The tests expect a file's id to be its
        // canonical path, and QFileInfo gives an empty one for a file that does not exist. The
        // hash of the name merely picks the tint.
        glimmerdeck::test::writeImage(detailInspectorScreenshot(static_cast<int>(qHash(name) % 97)), path(name));
        return library::CustomAsset(QUrl::fromLocalFile(path(name)));
    }
    // Date and file are left out; the tests tell such items apart by their identifier, and two
    // made from the same identifier compare equal.
    static ScreenshotSource photos(const QString& localIdentifier) {
        library::PhotosAsset asset;
        asset.localIdentifier = localIdentifier;
        asset.pixelWidth = 2880;
        asset.pixelHeight = 1800;
        return asset;
    }
    // The prefix keeps the ids of different lists apart: "sit-" gives sit-0, sit-1 and so on,
    // which cannot meet rel-0 in the cache.
    static QList<ScreenshotSource> photosList(const QString& prefix, int count) {
        QList<ScreenshotSource> assets;
        for (int index = 0; index < count; ++index) assets.append(photos(prefix + QString::number(index)));
        return assets;
    }

    // The callbacks capture the fixture, so an inspector that uses them must be gone before the
    // fixture is. The tests keep their windows in local variables, which sees to that.
    DetailInspector::Dependencies dependencies(ScreenshotPlaceholderPulse* pulse = nullptr) {
        DetailInspector::Dependencies bundle;
        bundle.thumbnails.cachedImage = [this](const ScreenshotSource& asset, std::optional<QSizeF> size) {
            // Each look-up is noted, hit or miss, but the wanted size does not influence the
            // answer: whatever image the cache holds for the id is returned.
            lookupSizes.append(size);
            return cache.contains(asset.id()) ? std::optional<QImage>(cache.value(asset.id())) : std::nullopt;
        };
        bundle.thumbnails.storeImage = [this](const QImage& image, const ScreenshotSource& asset) {
            cache.insert(asset.id(), image);
        };
        bundle.makeTile = [this](const DetailInspector::Tile& tile, QWidget* parent) -> QWidget* {
            // The parent owns the tile. The fixture keeps just a guarded pointer, which turns null
            // when the inspector drops the tile.
            auto* widget = new DetailInspectorTestTile(tile, parent);
            made.emplace_back(widget);
            return widget;
        };
        bundle.pulse = pulse;
        return bundle;
    }

    // The inspector in a window of the given height, shown.
    struct Host {
        // The window owns the inspector as its child, so the plain pointer below is good for as
        // long as this Host holds the window.
        std::unique_ptr<QWidget> window;
        DetailInspector* inspector = nullptr;
    };
    // Tab, rows and lists are all set before the window appears, so the first layout already sees
    // the complete state. A test that needs the moment before showing has to build its window
    // itself.
    Host show(DetailInspector::Dependencies bundle, int height, std::optional<DetailInspectorTab> tab,
              const DetailInspector::Similar& similar, const QList<DetailInfoRow>& rows = {}, bool dark = false) {
        Host host{std::make_unique<QWidget>(), nullptr};
        host.window->setPalette(detailInspectorPalette(dark));
        auto* layout = new QVBoxLayout(host.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host.inspector = new DetailInspector(std::move(bundle), host.window.get());
        host.inspector->setTab(tab);
        host.inspector->setInfoRows(rows);
        host.inspector->setSimilar(similar);
        layout->addWidget(host.inspector);
        host.window->resize(DetailInspector::columnWidth, height);
        host.window->show();
        // Activating the layout gives the widgets their geometry at once. Settling then runs what
        // was queued, so that on return the tiles in view exist and can be counted.
        host.window->layout()->activate();
        settle();
        return host;
    }

    // Returns the living tiles in the order they were made. Deleted ones are skipped, so an index
    // here need not match the same index in made.
    std::vector<DetailInspectorTestTile*> madeTiles() const {
        std::vector<DetailInspectorTestTile*> tiles;
        for (const QPointer<DetailInspectorTestTile>& tile : made)
            if (tile) tiles.push_back(tile);
        return tiles;
    }

    // Stands in for the thumbnail store, keyed by asset id; a test fills it before showing to let
    // tiles start out loaded.
    QHash<QString, QImage> cache;
    QList<std::optional<QSizeF>> lookupSizes;
    // Entries stay after their tile is deleted, so the size counts every tile ever made since the
    // last clear().
    std::vector<QPointer<DetailInspectorTestTile>> made;
};

// The header, then the Similar content top to bottom: "<section title> | tiles n" (tiles made in a
// window tall enough for all), "<section title> | placeholders n", or the shown empty text.
QStringList detailInspectorOutline(const DetailInspector& inspector) {
    QStringList outline;
    outline << inspector.findChild<QLabel*>(QStringLiteral("detailInspectorTitle"))->text();
    // Visibility is asked relative to the inspector, so the answer tells whether the label itself
    // was hidden, whatever the state of the window.
    const auto* subtitle = inspector.findChild<QLabel*>(QStringLiteral("detailInspectorSubtitle"));
    outline << (subtitle->isVisibleTo(&inspector) ? subtitle->text() : QStringLiteral("(no subtitle)"));
    QWidget* content = inspector.scroller()->widget();
    // Goes by the layout's order, which is the order on screen; the order of child widgets could
    // differ.
    for (int index = 0; index < content->layout()->count(); ++index) {
        QWidget* part = content->layout()->itemAt(index)->widget();
        // Spacers have no widget, and hidden parts do not belong to what the user sees.
        if (!part || !part->isVisibleTo(&inspector)) continue;
        if (part->objectName() == QStringLiteral("detailInspectorSection")) {
            const QString title = part->findChild<QLabel*>(QStringLiteral("detailInspectorSectionTitle"))->text();
            const auto* grid = part->findChild<QWidget*>(QStringLiteral("detailInspectorSectionGrid"));
            const auto placeholders = grid->findChildren<QWidget*>(QStringLiteral("detailInspectorLoadingTile"));
            int tiles = 0;
            // The test tile declares no Q_OBJECT, so findChildren cannot look for its type; a
            // dynamic_cast over the grid's direct children does it.
            for (QObject* child : grid->children())
                if (dynamic_cast<DetailInspectorTestTile*>(child)) ++tiles;
            outline << (placeholders.isEmpty() ? QStringLiteral("%1 | tiles %2").arg(title).arg(tiles)
                                               : QStringLiteral("%1 | placeholders %2").arg(title).arg(placeholders.size()));
        } else {
            outline << detailInspectorText(part);
        }
    }
    return outline;
}

// Covers the rules that choose header and sections. "Looking in your library…" appears only while
// nothing at all was found, and any result, from the same sitting or related, brings the
// "Discover" subtitle.
TEST_F(DetailInspectorTest, TheHeaderAndTheSimilarSectionsFollowTheTabAndTheSearchState) {
    struct Case {
        const char* name;
        std::optional<DetailInspectorTab> tab;
        int sitting;
        int related;
        std::optional<Kind> kind;
        bool loading;
        QStringList outline;
    };
    const QString discover = QStringLiteral("Discover related screenshots in your library");
    const QString none = QStringLiteral("(no subtitle)");
    const QString sim = QStringLiteral("Similar");
    const std::vector<Case> cases{
        {"nothing found", DetailInspectorTab::similar, 0, 0, {}, false, {sim, none, "No similar screenshots yet."}},
        {"still looking", DetailInspectorTab::similar, 0, 0, {}, true,
         {sim, "Looking in your library…", "Similar | placeholders 6"}},
        {"sitting while looking", DetailInspectorTab::similar, 2, 0, {}, true,
         {sim, discover, "Same sitting | tiles 2", "Similar | placeholders 6"}},
        {"sitting alone", DetailInspectorTab::similar, 3, 0, {}, false, {sim, discover, "Same sitting | tiles 3"}},
        {"related while still looking", DetailInspectorTab::similar, 0, 3, Kind::semantic, true,
         {sim, discover, "Similar ideas | tiles 3"}},
        {"visual matches", DetailInspectorTab::similar, 0, 1, Kind::visual, false, {sim, discover, "Looks alike | tiles 1"}},
        {"no match kind", DetailInspectorTab::similar, 0, 2, {}, false, {sim, discover, "Similar | tiles 2"}},
        {"both sections", DetailInspectorTab::similar, 3, 4, Kind::semantic, false,
         {sim, discover, "Same sitting | tiles 3", "Similar ideas | tiles 4"}},
        {"source tab", DetailInspectorTab::source, 1, 1, Kind::visual, false,
         {sim, discover, "Same sitting | tiles 1", "Looks alike | tiles 1"}},
        {"no tab", std::nullopt, 0, 0, {}, true, {sim, "Looking in your library…", "Similar | placeholders 6"}},
        {"info", DetailInspectorTab::info, 3, 4, Kind::visual, true, {"Info", none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all cases, so the tiles of the case before have to be
        // forgotten before new ones are counted.
        made.clear();
        const DetailInspector::Similar similar{photosList(QStringLiteral("sit-"), c.sitting),
                                               photosList(QStringLiteral("rel-"), c.related), c.kind, c.loading};
        // Tiles are made only in view, so the window must hold them all. The largest case has 3
        // and 4 tiles, which is four rows of 188 or 752 in total, well within 2000 even with
        // header and titles.
        Host host = show(dependencies(), 2000, c.tab, similar);
        EXPECT_EQ(detailInspectorOutline(*host.inspector), c.outline);
        EXPECT_EQ(host.inspector->width(), 340);
        // The Info tab must not make a single tile, although that case hands over lists of 3 and
        // 4.
        EXPECT_EQ(madeTiles().size(), c.tab == DetailInspectorTab::info ? 0U : std::size_t(c.sitting + c.related));
    }
}

// Three tiles of the sitting and four related ones make seven places, two of them with a cached
// image: the first of all and the third related one, which is index 5.
TEST_F(DetailInspectorTest, TilesNumberTheirPlacesAcrossBothSectionsAndStartFromTheCachedThumbnail) {
    const ScreenshotSource report = file(QStringLiteral("report.png"));
    QList<ScreenshotSource> sitting{report, photos(QStringLiteral("s1")), photos(QStringLiteral("s2"))};
    QList<ScreenshotSource> related = photosList(QStringLiteral("r"), 4);
    cache.insert(report.id(), detailInspectorScreenshot(1, {40, 25})); // any size will do
    cache.insert(related[2].id(), detailInspectorScreenshot(2));
    Host host = show(dependencies(), 2000, DetailInspectorTab::similar, {sitting, related, Kind::visual, false});

    const std::vector<DetailInspectorTestTile*> tiles = madeTiles();
    // Stops here on a wrong count, since the checks below use fixed indices up to 4.
    ASSERT_EQ(tiles.size(), 7U);
    QList<ScreenshotSource> all = sitting + related;
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        const DetailInspector::Tile& tile = tiles[index]->tile();
        SCOPED_TRACE(tile.asset.id().toStdString());
        EXPECT_EQ(tile.asset, all[qsizetype(index)]);
        // The numbering does not start again with the second section: the first related tile is
        // number 4 of 7.
        EXPECT_EQ(tile.accessibilityPosition, int(index) + 1);
        EXPECT_EQ(tile.accessibilityTotalCount, 7);
        EXPECT_EQ(tile.size, QSize(146, 180));
        EXPECT_EQ(tiles[index]->size(), QSize(146, 180));
        // Hit or miss alone decides the initial phase. The image of 40 by 25 is smaller than the
        // tile and still counts as loaded, at its own size.
        const bool cached = cache.contains(tile.asset.id());
        EXPECT_EQ(tile.initialPhase.kind(), cached ? BrowseImagePhase::Case::loaded : BrowseImagePhase::Case::loading);
        if (cached) {
            EXPECT_EQ(tile.initialPhase.image().size(), cache.value(tile.asset.id()).size());
        }
    }
    // The look-ups asked for any size; the bundle each tile holds is the inspector's.
    EXPECT_EQ(lookupSizes, QList<std::optional<QSizeF>>(7, std::nullopt));
    // Index 4 is the second related tile, whose asset is not in the cache yet. Storing through the
    // tile's own copy of the dependencies must therefore reach the fixture's cache.
    tiles[4]->tile().thumbnailDependencies.storeImage(detailInspectorScreenshot(9), related[1]);
    EXPECT_TRUE(cache.contains(related[1].id()));

    // Two columns of 146 with 8 between them and 8 between rows; the related grid under its title.
    EXPECT_EQ(tiles[1]->x() - tiles[0]->x(), 154);
    // A row is 180 high plus the gap of 8, so the third tile starts 188 below the first, back in
    // the left column.
    EXPECT_EQ(tiles[2]->y() - tiles[0]->y(), 188);
    EXPECT_EQ(tiles[2]->x(), tiles[0]->x());
    // The sections have separate grids, so positions from both can be compared only after mapping
    // them to the inspector. The differences above needed no mapping because their tiles share a
    // grid.
    const QPoint sittingOrigin = tiles[0]->mapTo(host.inspector, QPoint());
    const QPoint relatedOrigin = tiles[3]->mapTo(host.inspector, QPoint());
    EXPECT_EQ(sittingOrigin.x(), 20);
    EXPECT_EQ(relatedOrigin.x(), 20);
    // The third sitting tile is alone in the last row of its section. Its bottom is 180 below its
    // top, and the extra 20 leaves room for the next section's title.
    EXPECT_GT(relatedOrigin.y(), tiles[2]->mapTo(host.inspector, QPoint()).y() + 180 + 20);
}

// Forty places make twenty rows, far more than the window shows, so tiles made too early or too
// late are noticed.
TEST_F(DetailInspectorTest, TilesAreMadeOnlyAsTheirPlacesComeIntoView) {
    const QList<ScreenshotSource> related = photosList(QStringLiteral("many-"), 40);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is put together here and not by show(), because the first check needs an
    // inspector that has its results but was never shown. The window owns it as its child.
    auto& inspector = *new DetailInspector(dependencies(), &window);
    layout->addWidget(&inspector);
    inspector.setSimilar({{}, related, Kind::visual, false});
    window.resize(340, 600);
    settle();
    EXPECT_TRUE(made.empty()) << "nothing is made while the inspector is not shown";
    window.show();
    settle();

    QWidget* viewport = inspector.scroller()->viewport();
    // Tile and viewport have different coordinates, and scrolling moves the tile's place in the
    // viewport, so the rectangle is mapped anew at every call. Touching the viewport partly is
    // enough.
    const auto inView = [viewport](const QWidget* tile) {
        return QRect(tile->mapTo(viewport, QPoint()), tile->size()).intersects(viewport->rect());
    };
    // The first rows are made, in order, each in view; the row after the last made one is not.
    std::vector<DetailInspectorTestTile*> tiles = madeTiles();
    ASSERT_GE(tiles.size(), 4U);
    // A height of 600 can touch at most four rows of 188, which is eight tiles, so ten or more
    // would mean tiles were made out of view.
    ASSERT_LT(tiles.size(), 10U);
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        EXPECT_EQ(tiles[index]->tile().asset, related[qsizetype(index)]);
        EXPECT_TRUE(inView(tiles[index]));
        EXPECT_TRUE(tiles[index]->isVisible());
    }
    // The next row would start 188 below the top of the last tile made. That has to be at or past
    // the lower edge, or a visible row would still be missing.
    EXPECT_GE(tiles.back()->mapTo(viewport, QPoint()).y() + 188, viewport->height());
    const std::size_t firstScreen = tiles.size();

    // At the bottom: the last rows are made, the first ones are hidden, the middle is never made.
    QScrollBar* bar = inspector.scroller()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Tiles follow the scroll position once the queued work has run, so the state is read after
    // that.
    settle();
    tiles = madeTiles();
    // A screen at the bottom may cut a row at its top and at its lower edge and so need one row
    // more than the first screen, hence the allowance of 2.
    EXPECT_LT(tiles.size(), 2 * firstScreen + 2);
    EXPECT_EQ(tiles.back()->tile().asset, related.back());
    // The first tiles are hidden but kept. Since madeTiles() lists tiles in the order of making,
    // they still hold the front places here.
    for (std::size_t index = 0; index < firstScreen; ++index) {
        EXPECT_TRUE(tiles[index]->isHidden());
        EXPECT_EQ(tiles[index]->hides, 1);
    }
    for (std::size_t index = firstScreen; index < tiles.size(); ++index) {
        EXPECT_TRUE(inView(tiles[index])) << index;
        // Together with the count above, this shows that the jump made nothing for the places in
        // between: the tiles made after it all belong to the last eleven places.
        EXPECT_GE(tiles[index]->tile().accessibilityPosition, 30);
    }

    // Back at the top: the same first tiles come back into view, nothing new is made.
    const std::size_t madeBefore = made.size();
    bar->setValue(0);
    settle();
    // made counts deleted tiles too, so an equal size rules out that tiles were dropped and made
    // again.
    EXPECT_EQ(made.size(), madeBefore);
    for (std::size_t index = 0; index < firstScreen; ++index) {
        EXPECT_TRUE(tiles[index]->isVisible());
        // Once for the first appearance and once for the return.
        EXPECT_EQ(tiles[index]->shows, 2);
    }
    for (std::size_t index = firstScreen; index < tiles.size(); ++index) EXPECT_TRUE(tiles[index]->isHidden());
}

// Covers the awkward case in which the slot for a click replaces the very tile that is still
// handling the click.
TEST_F(DetailInspectorTest, ChoosingATileReportsItsAssetIdEvenWhenTheAnswerReplacesTheTiles) {
    const ScreenshotSource report = file(QStringLiteral("invoice 2026.png"));
    const ScreenshotSource photo = photos(QStringLiteral("ABC-123/L0/001"));
    Host host = show(dependencies(), 900, DetailInspectorTab::similar, {{report}, {photo}, Kind::semantic, false});
    QSignalSpy chosen(host.inspector, &DetailInspector::relatedChosen);
    // The detail view answers by moving to the chosen screenshot, whose own lists replace these tiles.
    QObject::connect(host.inspector, &DetailInspector::relatedChosen, host.inspector, [&](const QString& id) {
        // Runs inside the click on the old tile. The new list is derived from the reported id, so
        // the tiles that follow show which id arrived.
        host.inspector->setSimilar({{}, {photos(id + QStringLiteral("-next"))}, Kind::visual, false});
    });

    std::vector<DetailInspectorTestTile*> tiles = madeTiles();
    ASSERT_EQ(tiles.size(), 2U);
    // The guarded pointer lets the test see later that the clicked tile was really deleted.
    const QPointer<DetailInspectorTestTile> clicked = tiles[0];
    QTest::mouseClick(tiles[0], Qt::LeftButton, {}, QPoint(70, 90));
    ASSERT_EQ(chosen.size(), 1);
    // A file reports its canonical path, without a scheme; the space in the name has to come
    // through unchanged.
    EXPECT_EQ(chosen[0][0].toString(), QFileInfo(path(QStringLiteral("invoice 2026.png"))).canonicalFilePath());
    settle(); // the replaced content goes
    EXPECT_TRUE(clicked.isNull());

    tiles = madeTiles();
    ASSERT_EQ(tiles.size(), 1U);
    // The Photos identifier is made of the file's path and "-next", so this tile proves that the
    // answer to the first click has taken effect.
    EXPECT_EQ(tiles[0]->tile().asset, photos(report.id() + QStringLiteral("-next")));
    QTest::mouseClick(tiles[0], Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(chosen.size(), 2);
    // This second click runs the connected slot again, so the tiles have been replaced once more
    // by now.
    EXPECT_EQ(chosen[1][0].toString(), QStringLiteral("photos://") + report.id() + QStringLiteral("-next"));

    // A Photos item reports its "photos://" id.
    host.inspector->setSimilar({{photo}, {}, std::nullopt, false});
    settle();
    // The last living tile is the one just made. The click lies near its lower right corner, 6 and
    // 10 pixels from the edges, so the whole area has to respond.
    QTest::mouseClick(madeTiles().back(), Qt::LeftButton, {}, QPoint(140, 170));
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[2][0].toString(), QStringLiteral("photos://ABC-123/L0/001"));
}

TEST_F(DetailInspectorTest, InfoShowsEveryRowInOrderWithSelectableValuesThatWrapInsideTheColumn) {
    // The file name has no spaces, so breaking between words alone could not fit it into the
    // column.
    const QString longPath = QStringLiteral("/home/someone/Pictures/Screenshots/"
                                            "a_very_long_screenshot_file_name_without_any_spaces_2026-12-20_00.01.05.png");
    const QList<DetailInfoRow> rows{{QStringLiteral("Captured"), QStringLiteral("20 Dec 2026 at 00:01")},
                                    {QStringLiteral("File"), longPath},
                                    {QStringLiteral("Dimensions"), QStringLiteral("2880 × 1800")}};
    Host host = show(dependencies(), 600, DetailInspectorTab::info, {}, rows);
    QStringList outline{"Info", "(no subtitle)"};
    // Labels and values follow each other in the layout, so the outline of the Info tab reads
    // label, value, label, value.
    for (const DetailInfoRow& row : rows) outline << row.label << row.value;
    ASSERT_EQ(detailInspectorOutline(*host.inspector), outline);

    QWidget* content = host.inspector->scroller()->widget();
    const auto labels = content->findChildren<QLabel*>(QStringLiteral("detailInspectorLabel"));
    const auto values = content->findChildren<QTextEdit*>(QStringLiteral("detailInspectorValue"));
    ASSERT_EQ(labels.size(), 3);
    ASSERT_EQ(values.size(), 3);
    // QRect::right() is the last column inside the label, one less than x plus width. That is why
    // the checks below add 1 before the gap.
    const int labelsRight = labels[0]->geometry().right();
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(labels[index]->text(), rows[index].label);
        EXPECT_EQ(values[index]->toPlainText(), rows[index].value);
        EXPECT_TRUE(values[index]->isReadOnly());
        EXPECT_TRUE(values[index]->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Labels end on one line, values start 12 further on, at the top of their row.
        EXPECT_EQ(labels[index]->geometry().right(), labelsRight);
        EXPECT_EQ(values[index]->x(), labelsRight + 1 + 12);
        EXPECT_EQ(values[index]->y(), labels[index]->y());
        // The value has to end before the trailing padding, at 320 of 340.
        EXPECT_LE(values[index]->mapTo(host.inspector, QPoint()).x() + values[index]->width(), 340 - 20);
        if (index > 0) {
            // Rows lie 10 apart. They are measured from the bottom of the value above, since a
            // wrapped value is taller than its label.
            EXPECT_EQ(labels[index]->y(), values[index - 1]->geometry().bottom() + 1 + 10);
        }
    }
    // Labels are aligned to the right, so the widest one, "Dimensions", reaches furthest left and
    // fixes where the column begins.
    EXPECT_EQ(labels[2]->x(), 20) << "the longest label starts at the padding";
    EXPECT_EQ(labels[0]->y(), 4);
    // The path breaks inside its long word and the whole text is shown.
    EXPECT_GE(values[1]->height(), 3 * values[0]->height());
    // The height is exactly what the text needs at this width, so nothing is cut off or has to be
    // scrolled inside the value.
    EXPECT_EQ(values[1]->height(), values[1]->heightForWidth(values[1]->width()));

    // No rows: an empty grid with its padding.
    host.inspector->setInfoRows({});
    settle();
    // The content is asked for again, because the earlier pointer belongs to the grid shown before
    // the rows were changed.
    content = host.inspector->scroller()->widget();
    EXPECT_TRUE(content->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(content->layout()->contentsMargins(), QMargins(20, 4, 0, 20));
    EXPECT_EQ(content->width(), 340 - 20) << "the trailing padding is left to the viewport";
}

// New results must leave the scroll area alone, while leaving Similar for Info and coming back has
// to start with a fresh one.
TEST_F(DetailInspectorTest, ATabSwitchStartsAtTheTopWhileNewResultsKeepTheScrollPosition) {
    const QList<ScreenshotSource> related = photosList(QStringLiteral("scroll-"), 30);
    Host host = show(dependencies(), 600, DetailInspectorTab::similar, {{}, related, Kind::visual, true});
    // Being guarded, the pointer serves both halves of the test: first to show that the same
    // scroll area stays, then that it is gone.
    QPointer<QScrollArea> similar = host.inspector->scroller();
    // Thirty items make fifteen rows of 188, about 2800 in height, so 700 is well inside the range
    // and is not cut down to a smaller maximum.
    similar->verticalScrollBar()->setValue(700);

    // The lists are the same and just the loading flag changes, as when a search ends.
    host.inspector->setSimilar({{}, related, Kind::visual, false});
    settle();
    EXPECT_EQ(host.inspector->scroller(), similar.data());
    EXPECT_EQ(similar->verticalScrollBar()->value(), 700);
    host.inspector->setTab(DetailInspectorTab::source); // still Similar: nothing is built again
    host.inspector->setTab(std::nullopt);
    EXPECT_EQ(host.inspector->scroller(), similar.data());

    // Both switches happen before anything queued runs; the old scroll area is expected to be gone
    // only after settling.
    host.inspector->setTab(DetailInspectorTab::info);
    host.inspector->setTab(DetailInspectorTab::similar);
    settle();
    EXPECT_TRUE(similar.isNull());
    EXPECT_EQ(host.inspector->scroller()->verticalScrollBar()->value(), 0);

    // With the scroll bar shown the columns keep their width: the bar sits in the trailing padding.
    QWidget* viewport = host.inspector->scroller()->viewport();
    // Without a visible bar the width checks below would prove nothing about the room it takes.
    ASSERT_TRUE(host.inspector->scroller()->verticalScrollBar()->isVisible());
    const QWidget* grid = host.inspector->scroller()->widget()->findChild<QWidget*>(QStringLiteral("detailInspectorSectionGrid"));
    // 340 less 20 of padding on either side, which is also two tiles of 146 and the gap of 8.
    EXPECT_EQ(grid->width(), 300);
    EXPECT_EQ(grid->mapTo(viewport, QPoint()).x(), 20);
    EXPECT_LE(grid->mapTo(viewport, QPoint()).x() + grid->width(), viewport->width());
}

// Time comes from a virtual clock, so the pulse moves only when the test advances it and no real
// waiting is involved.
TEST_F(DetailInspectorTest, LoadingStandInsPulseWhileShownAndStopWhenResultsArrive) {
    const auto clock = std::make_shared<VirtualClock>();
    ScreenshotPlaceholderPulse pulse(clock);
    Host host = show(dependencies(&pulse), 900, DetailInspectorTab::similar, {{}, {}, std::nullopt, true});
    const auto standIns =
        host.inspector->scroller()->widget()->findChildren<QWidget*>(QStringLiteral("detailInspectorLoadingTile"));
    ASSERT_EQ(standIns.size(), 6);
    for (const QWidget* standIn : standIns) {
        EXPECT_EQ(standIn->accessibleName(), QStringLiteral("Loading related screenshot"));
        EXPECT_EQ(standIn->size(), QSize(146, 180));
    }
    EXPECT_EQ(pulse.subscriberCount(), 6);
    const QImage still = standIns[0]->grab().toImage();
    // Goes past the arming delay and half a swing further, where the picture has to differ from
    // the still one. Advancing by the delay alone might show no change yet.
    clock->advance(ScreenshotPlaceholderPulse::armingDelay + ScreenshotPlaceholderPulse::swingDuration / 2);
    EXPECT_NE(standIns[0]->grab().toImage(), still) << "the stand-in pulses with the clock";

    host.inspector->setSimilar({{}, photosList(QStringLiteral("found-"), 2), Kind::semantic, false});
    EXPECT_EQ(pulse.subscriberCount(), 0);
    EXPECT_EQ(detailInspectorOutline(*host.inspector).last(), QStringLiteral("Similar ideas | tiles 2"));
}

// Checks the colours twice, in the palettes of the labels and in the pixels drawn, because a style
// could ignore the first.
TEST_F(DetailInspectorTest, TheTitleIsAHeadingAndSecondaryTextFollowsThePalette) {
    Host host = show(dependencies(), 600, DetailInspectorTab::similar, {{photos(QStringLiteral("p"))}, {}, {}, false});
    auto* title = host.inspector->findChild<QLabel*>(QStringLiteral("detailInspectorTitle"));
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    // The role and name are read through this pointer, so the test cannot go on without it.
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Similar"));

    // Looks the labels up at each call, so it holds no pointers that a palette change could leave
    // stale.
    const auto secondaryColors = [&] {
        QList<QColor> colors;
        for (const char* name : {"detailInspectorSubtitle", "detailInspectorSectionTitle"})
            colors << host.inspector->findChild<QLabel*>(QLatin1String(name))->palette().color(QPalette::WindowText);
        return colors;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette is set on the window after showing, as when the system theme changes while
        // the inspector is open; the labels have to follow by themselves.
        host.window->setPalette(detailInspectorPalette(dark));
        settle();
        // Secondary text is the normal text colour at 62 percent opacity, so the same rule fits
        // both palettes.
        QColor expected = detailInspectorPalette(dark).color(QPalette::WindowText);
        expected.setAlphaF(0.62F);
        EXPECT_EQ(secondaryColors(), QList<QColor>(2, expected));
        EXPECT_EQ(title->palette().color(QPalette::WindowText), detailInspectorPalette(dark).color(QPalette::WindowText));
        // And it is drawn so: the subtitle's ink stands out less from the column than the title's.
        const double background = detailInspectorLuminance(detailInspectorPalette(dark).color(QPalette::Base));
        // Finds the pixel furthest from the background in luminance. Taking the absolute
        // difference makes it work for dark ink on light and light ink on dark alike.
        const auto ink = [&](const char* name) {
            const QImage image = host.inspector->findChild<QLabel*>(QLatin1String(name))->grab().toImage();
            double strongest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    strongest = std::max(strongest, std::abs(detailInspectorLuminance(image.pixelColor(x, y)) - background));
            return strongest;
        };
        EXPECT_GT(ink("detailInspectorTitle"), 0.6);
        // At 62 percent opacity the subtitle reaches about 0.62 of the title's contrast; the limit
        // of 0.7 leaves some room for how the glyphs are smoothed.
        EXPECT_LT(ink("detailInspectorSubtitle"), 0.7 * ink("detailInspectorTitle"));
        EXPECT_EQ(host.inspector->palette().color(host.inspector->backgroundRole()),
                  detailInspectorPalette(dark).color(QPalette::Base));
    }
}

TEST_F(DetailInspectorTest, BothTabsAreLegibleInALightAndADarkPalette) {
    QList<ScreenshotSource> sitting{file(QStringLiteral("sitting-1.png")), file(QStringLiteral("sitting-2.png")),
                                    file(QStringLiteral("sitting-3.png"))};
    // Four of these five get an image below. The last stays uncached, so the grab shows a loading
    // tile beside loaded ones, and the mix of wide and tall pictures shows the fitting in both
    // directions.
    QList<ScreenshotSource> related = photosList(QStringLiteral("grab-"), 5);
    for (int index = 0; index < 3; ++index) cache.insert(sitting[index].id(), detailInspectorScreenshot(index));
    for (int index = 0; index < 4; ++index)
        cache.insert(related[index].id(), detailInspectorScreenshot(10 + index, index % 2 ? QSize{400, 640} : QSize{640, 400}));
    const QList<DetailInfoRow> rows{
        {QStringLiteral("Captured"), QStringLiteral("20 Dec 2026 at 00:01")},
        {QStringLiteral("App"), QStringLiteral("Text Editor")},
        {QStringLiteral("Window"), QStringLiteral("Quarterly report — draft 3")},
        {QStringLiteral("File"), QStringLiteral("/home/someone/Pictures/Screenshots/Screenshot_2026-12-20_00-01-05.png")},
        {QStringLiteral("Dimensions"), QStringLiteral("2880 × 1800")},
        {QStringLiteral("Size"), QStringLiteral("1.2 MB")},
    };
    struct Shot {
        const char* name;
        std::optional<DetailInspectorTab> tab;
        DetailInspector::Similar similar;
    };
    const std::vector<Shot> shots{
        {"info", DetailInspectorTab::info, {}},
        {"similar", DetailInspectorTab::similar, {sitting, related, Kind::visual, false}},
        {"similar-loading", DetailInspectorTab::similar, {sitting.mid(0, 2), {}, std::nullopt, true}},
        {"similar-empty", DetailInspectorTab::similar, {}},
    };
    for (const bool dark : {false, true}) {
        for (const Shot& shot : shots) {
            // Inside this loop the name stands for the picture's file name and hides the fixture's
            // file() helper.
            const QString file = QStringLiteral("detail-inspector-%1-%2.png")
                                     .arg(QLatin1String(shot.name), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            SCOPED_TRACE(file.toStdString());
            Host host = show(dependencies(), 760, shot.tab, shot.similar, rows, dark);
            const QImage image = host.window->grab().toImage();
            // Saving to the temporary root is part of the test. The copy into the folder from the
            // environment is an extra whose result is not checked.
            ASSERT_TRUE(image.save(path(file)));
            if (const QByteArray folder = qgetenv("GLIMMERDECK_GRAB_DIR"); !folder.isEmpty()) {
                QDir().mkpath(QString::fromLocal8Bit(folder));
                image.save(QDir(QString::fromLocal8Bit(folder)).filePath(file));
            }
            // Text stands out from the column's background: many pixels far from it in luminance.
            const double background = detailInspectorLuminance(detailInspectorPalette(dark).color(QPalette::Base));
            // Only the top 60 rows are counted, where the header sits, so a colourful tile further
            // down cannot make up for a title that is hard to read.
            int standingOut = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (std::abs(detailInspectorLuminance(image.pixelColor(x, y)) - background) > 0.4) ++standingOut;
            EXPECT_GT(standingOut, 30) << "the header is not legible";
            // This pixel lies in the left padding just above the lower edge, where no tile or text
            // reaches, so it has to be the plain column background right down to the end.
            EXPECT_EQ(image.pixelColor(2, image.height() - 2), detailInspectorPalette(dark).color(QPalette::Base));
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
