/*
 * Builds a fixed-width column with a header above a scroller that holds either the info grid or
 * sections of screenshot tiles. The setters ignore equal input, store the rest and rebuild just
 * the parts that show it: a changed effective tab replaces the scroller, changed data only its
 * content. Tiles are not made with their sections; realizeVisibleTiles() makes them as scrolling,
 * resizing, moving or showing brings their slots into view. Replaced widgets are hidden at once
 * but deleted later, because a signal from inside them may have started the rebuild.
 */
#include "ui/detail/DetailInspector.h"

#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace glimmerdeck::ui {
namespace {

constexpr int detailInspectorHorizontalPadding = 20;
constexpr int detailInspectorContentTopPadding = 4;
constexpr int detailInspectorContentBottomPadding = 20;
// These two names mark labels through dynamic properties: applySecondaryColors() finds the labels
// to colour by the first, the accessibility factory finds the title by the second.
constexpr char detailInspectorSecondaryProperty[] = "detailInspectorSecondary";
constexpr char detailInspectorHeadingProperty[] = "detailInspectorHeading";

// The header's title is announced as a heading; labels have no such role of their own.
class DetailInspectorHeadingAccessible final : public QAccessibleWidget {
public:
    explicit DetailInspectorHeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        // Read from the label at each request, so the announced name follows the tab. The cast
        // holds because the constructor takes nothing but a label.
        if (kind == QAccessible::Name) return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks an installed factory about objects of any class. Returning null for all but the marked
// label leaves the others to their usual interfaces.
QAccessibleInterface* detailInspectorHeadingFactory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(detailInspectorHeadingProperty).toBool())
        return new DetailInspectorHeadingAccessible(label);
    return nullptr;
}

QLabel* detailInspectorLabel(const QString& text, const QFont& font, bool secondary, const QString& objectName,
                             QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    // Keeps markup characters in a text literal instead of letting the label detect and render
    // rich text.
    label->setTextFormat(Qt::PlainText);
    // Only marks the label. The colour itself comes from applySecondaryColors(), which has to run
    // after the label has joined the inspector's widget tree.
    label->setProperty(detailInspectorSecondaryProperty, secondary);
    // On the column's Base background a label would take the Text role; the label colours are
    // WindowText's.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// An Info value: selectable, and wrapped at word boundaries or, for a long path or address, anywhere,
// which a label cannot do without widening the whole grid.
class DetailInspectorValueText final : public QTextEdit {
public:
    DetailInspectorValueText(const QString& text, const QFont& font, QWidget* parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("detailInspectorValue"));
        setFont(font);
        setFrameShape(QFrame::NoFrame);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::ClickFocus);
        // Neither scroll bar is needed: the text wraps to the width, and the layout is asked for
        // the full height at that width.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        viewport()->setAutoFillBackground(false);
        // Without the default margin the text starts at the widget's top edge, level with the
        // label beside it.
        document()->setDocumentMargin(0);
        setPlainText(text);
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout considers heightForWidth() only when the size policy carries this flag.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measures on a copy, because setting a text width on the live document would lay out the
        // displayed text again each time a layout merely asks for a height.
        const std::unique_ptr<QTextDocument> layout(document()->clone());
        layout->setTextWidth(width);
        return static_cast<int>(std::ceil(layout->size().height()));
    }
    QSize sizeHint() const override {
        const int width = static_cast<int>(std::ceil(document()->idealWidth()));
        return {width, heightForWidth(width)};
    }
    // One line tall at least: the real height comes from heightForWidth once the width is known.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // The width may have changed the number of lines, so the layout is asked to look again.
        // The comparison ends the cycle once the height fits.
        if (height() != heightForWidth(width())) updateGeometry();
    }
};

// One of the six stand-ins while the related search runs: the related placeholder surface, pulsing
// while shown.
class DetailInspectorLoadingTile final : public QWidget {
public:
    DetailInspectorLoadingTile(ScreenshotPlaceholderPulse* pulse, QWidget* parent) : QWidget(parent), m_pulse(pulse) {
        setObjectName(QStringLiteral("detailInspectorLoadingTile"));
        setAccessibleName(QCoreApplication::translate("DetailInspector", "Loading related screenshot"));
        setFixedSize(DetailInspector::tileSize);
        if (m_pulse) QObject::connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!m_pulse) return;
        // Set on the first show only, so a tile that is hidden and shown again carries on from its
        // first start time.
        if (!m_since) m_since = m_pulse->now();
        m_frames = m_pulse->subscribe();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // Gives up the subscription, so a hidden tile does not keep asking for frames.
        m_frames = {};
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pulse is held weakly; once it is gone the surface is painted at phase 0.
        const double phase = m_pulse ? m_pulse->phase(m_since) : 0.0;
        ScreenshotPlaceholderSurface::paint(painter, QRectF(rect()), ScreenshotPlaceholderSurface::Style::related,
                                            palette(), phase);
    }

private:
    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    std::optional<Nanoseconds> m_since;
};

// Slots fill row by row in two columns. Index 3 gives column 1 and row 1, so it is offset by one
// tile and one gap in both directions.
QRect detailInspectorSlot(int index) {
    const int column = index % 2;
    const int row = index / 2;
    return {column * (DetailInspector::tileSize.width() + DetailInspector::tileSpacing),
            row * (DetailInspector::tileSize.height() + DetailInspector::tileSpacing), DetailInspector::tileSize.width(),
            DetailInspector::tileSize.height()};
}

// The rows are rounded up: 5 tiles take 3 rows, which is 3 tile heights and 2 gaps. The zero case
// avoids a negative height of one gap. The width covers both columns even for a single tile.
QSize detailInspectorGridSize(int count) {
    const int rows = (count + 1) / 2;
    return {2 * DetailInspector::tileSize.width() + DetailInspector::tileSpacing,
            rows > 0 ? rows * DetailInspector::tileSize.height() + (rows - 1) * DetailInspector::tileSpacing : 0};
}

} // namespace

// A grid of tiles; the tiles are made as their places come into view.
struct DetailInspector::Section {
    // Not owned: the grid belongs to the scroller's content, so the section has to be dropped
    // before that content is deleted.
    QWidget* grid = nullptr;
    QList<library::ScreenshotSource> assets;
    // The number of tiles in the sections before this one, so that positions run on across
    // sections.
    int offset = 0;
    // Parallel to `assets`, one entry for each. An entry is null until its tile is made, and
    // becomes null again if the tile is destroyed elsewhere.
    std::vector<QPointer<QWidget>> tiles;
};

DetailInspector::DetailInspector(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    // The initialiser of a function-local static runs once per process, so further inspectors do
    // not install the factory again.
    static const bool headingFactoryInstalled = [] {
        QAccessible::installFactory(&detailInspectorHeadingFactory);
        return true;
    }();
    (void)headingFactoryInstalled;

    setObjectName(QStringLiteral("detailInspector"));
    // rebuildContent() derives the content's maximum width from this same constant; the two have
    // to stay in step.
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("detailInspectorHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(detailInspectorHorizontalPadding, 18, detailInspectorHorizontalPadding, 14);
    headerColumn->setSpacing(3);
    m_title = detailInspectorLabel({}, scaledFont(font(), 13, QFont::DemiBold), false,
                                   QStringLiteral("detailInspectorTitle"), header);
    m_title->setProperty(detailInspectorHeadingProperty, true);
    m_subtitle = detailInspectorLabel({}, scaledFont(font(), 11), true, QStringLiteral("detailInspectorSubtitle"), header);
    m_subtitle->setWordWrap(true);
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(m_subtitle);
    m_column->addWidget(header);

    updateHeader();
    rebuildScroller();
    applySecondaryColors();
}

// Defined here because m_sections holds Section values, and destroying them needs the complete
// type.
DetailInspector::~DetailInspector() = default;

// No chosen tab counts as similar, as does every tab other than info.
DetailInspectorTab DetailInspector::effectiveTab() const {
    return m_tab == DetailInspectorTab::info ? DetailInspectorTab::info : DetailInspectorTab::similar;
}

void DetailInspector::setTab(std::optional<DetailInspectorTab> tab) {
    if (m_tab == tab) return;
    m_tab = tab;
    updateHeader();
    // Going from no tab to similar changes m_tab but not the effective tab, so the scroller, its
    // tiles and its scroll position stay.
    if (m_builtTab != effectiveTab()) rebuildScroller();
}

void DetailInspector::setInfoRows(QList<DetailInfoRow> rows) {
    if (m_infoRows == rows) return;
    m_infoRows = std::move(rows);
    // While the other tab is shown the rows are only stored; switching to info later builds its
    // content from them.
    if (effectiveTab() == DetailInspectorTab::info) rebuildContent();
}

void DetailInspector::setSimilar(Similar similar) {
    if (m_similar == similar) return;
    m_similar = std::move(similar);
    // The subtitle depends on the result counts and the loading state, so it is refreshed even
    // when the content is not rebuilt.
    updateHeader();
    if (effectiveTab() == DetailInspectorTab::similar) rebuildContent();
}

QString DetailInspector::title(DetailInspectorTab effectiveTab) {
    return effectiveTab == DetailInspectorTab::info ? QStringLiteral("Info") : QStringLiteral("Similar");
}

// Results win over loading: with 2 sitting assets and a related search still running, the text is
// the one for results. With neither results nor a search there is no subtitle.
std::optional<QString> DetailInspector::subtitle(DetailInspectorTab effectiveTab, const Similar& similar) {
    if (effectiveTab == DetailInspectorTab::info) return std::nullopt;
    const qsizetype total = similar.sittingAssets.size() + similar.relatedAssets.size();
    if (total > 0) return QStringLiteral("Discover related screenshots in your library");
    if (similar.isLoadingRelated) return QStringLiteral("Looking in your library…");
    return std::nullopt;
}

QString DetailInspector::relatedSectionTitle(std::optional<search::RelatedScreenshotMatchKind> kind) {
    if (!kind) return QStringLiteral("Similar");
    switch (*kind) {
    case search::RelatedScreenshotMatchKind::visual: return QStringLiteral("Looks alike");
    case search::RelatedScreenshotMatchKind::semantic: return QStringLiteral("Similar ideas");
    }
    // Reached only by a value outside the listed kinds. Leaving out a default case lets the
    // compiler warn when a kind is added.
    return QStringLiteral("Similar");
}

void DetailInspector::updateHeader() {
    m_title->setText(title(effectiveTab()));
    const std::optional<QString> text = subtitle(effectiveTab(), m_similar);
    m_subtitle->setText(text.value_or(QString()));
    // A hidden label takes no room in the header's layout, whereas an empty visible one would
    // leave a gap.
    m_subtitle->setVisible(text.has_value());
}

void DetailInspector::rebuildScroller() {
    if (m_scroller) {
        // Deferred: a tile's click may be what switched the tab, and it is still on the stack.
        m_sections.clear();
        // Deletion waits for the event loop, so the old scroller is hidden and taken out of the
        // layout now; otherwise it would share the column with the new one.
        m_scroller->hide();
        m_column->removeWidget(m_scroller);
        m_scroller->deleteLater();
    }
    // Set before rebuildContent() runs, which picks the content by this field.
    m_builtTab = effectiveTab();
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(m_builtTab == DetailInspectorTab::info ? QStringLiteral("detailInspectorInfoScroller")
                                                                     : QStringLiteral("detailInspectorSimilarScroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroller->viewport()->setAutoFillBackground(false);
    // A taller viewport uncovers slots without any scrolling, so its resize events are watched as
    // well.
    m_scroller->viewport()->installEventFilter(this);
    connect(m_scroller->verticalScrollBar(), &QScrollBar::valueChanged, this, &DetailInspector::realizeVisibleTiles);
    // The stretch gives the scroller all the height the header leaves.
    m_column->addWidget(m_scroller, 1);
    rebuildContent();
}

void DetailInspector::rebuildContent() {
    // Read before the old content is taken out, which resets the scroll range. The value is put
    // back after the new content is in, and the scroll bar limits it if that content is shorter.
    const int scrolledTo = m_scroller->verticalScrollBar()->value();
    m_sections.clear();
    if (QWidget* old = m_scroller->takeWidget()) {
        // Deferred for the same reason as the scroller: the chosen tile may be inside.
        old->hide();
        old->deleteLater();
    }
    // Both builders return a widget without a parent; setWidget() below takes ownership of it.
    QWidget* content = m_builtTab == DetailInspectorTab::info ? buildInfoContent() : buildSimilarContent();
    content->setAutoFillBackground(false);
    // The Mac's scroll bars float over the content; here the bar takes room from the trailing padding,
    // which the content leaves to the viewport, so the two 146-point columns keep their width.
    content->setMaximumWidth(columnWidth - detailInspectorHorizontalPadding);
    m_scroller->setWidget(content);
    // Has to follow setWidget(): the labels are looked up among the inspector's descendants, and
    // the new content is not one before that.
    applySecondaryColors();
    m_scroller->verticalScrollBar()->setValue(scrolledTo);
    // Any pass that ran while the content was being put in place could have skipped its grids, so
    // one is made now that content and scroll position are set.
    realizeVisibleTiles();
}

QWidget* DetailInspector::buildInfoContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailInspectorInfo"));
    auto* grid = new QGridLayout(content);
    // The right margin is 0 because the content's maximum width already keeps that padding free.
    grid->setContentsMargins(detailInspectorHorizontalPadding, detailInspectorContentTopPadding, 0,
                             detailInspectorContentBottomPadding);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    const QFont rowFont = scaledFont(font(), 12);
    int row = 0;
    for (const DetailInfoRow& info : m_infoRows) {
        QLabel* label = detailInspectorLabel(info.label, rowFont, true, QStringLiteral("detailInspectorLabel"), content);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Label and value share a font and start at the top, so their first baselines line up.
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(new DetailInspectorValueText(info.value, rowFont, content), row, 1, Qt::AlignTop);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // `row` is now one past the last used row. Stretching this empty row takes up the spare
    // height, so the entries stay together at the top.
    grid->setRowStretch(row, 1);
    return content;
}

QWidget* DetailInspector::buildSimilarContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailInspectorSimilar"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(detailInspectorHorizontalPadding, detailInspectorContentTopPadding, 0,
                               detailInspectorContentBottomPadding);
    column->setSpacing(20);
    // The sections depend on both lists and the search. With 3 sitting assets and no related ones,
    // a running search adds a section of loading tiles, and a finished one adds nothing. The empty
    // message appears only when both lists are empty and no search runs.
    if (!m_similar.sittingAssets.isEmpty())
        addSection(column, QStringLiteral("Same sitting"), &m_similar.sittingAssets, 0);
    if (!m_similar.relatedAssets.isEmpty()) {
        // Numbering goes on after the sitting assets, hence their count as the offset.
        addSection(column, relatedSectionTitle(m_similar.relatedMatchKind), &m_similar.relatedAssets,
                   static_cast<int>(m_similar.sittingAssets.size()));
    } else if (m_similar.isLoadingRelated) {
        addSection(column, QStringLiteral("Similar"), nullptr, 0);
    } else if (m_similar.sittingAssets.isEmpty()) {
        QLabel* empty = detailInspectorLabel(QCoreApplication::translate("DetailInspector", "No similar screenshots yet."),
                                             scaledFont(font(), 12), true, QStringLiteral("detailInspectorEmpty"), content);
        column->addWidget(empty, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    return content;
}

// `assets` none: the related search still runs and the grid holds its loading stand-ins.
void DetailInspector::addSection(QVBoxLayout* column, const QString& title,
                                 const QList<library::ScreenshotSource>* assets, int offset) {
    auto* section = new QWidget(column->parentWidget());
    section->setObjectName(QStringLiteral("detailInspectorSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(detailInspectorLabel(title, scaledFont(font(), 11, QFont::DemiBold), true,
                                          QStringLiteral("detailInspectorSectionTitle"), section));
    auto* grid = new QWidget(section);
    grid->setObjectName(QStringLiteral("detailInspectorSectionGrid"));
    const int count = assets ? static_cast<int>(assets->size()) : loadingPlaceholderCount;
    // The full size is set before any tile exists, so the scroll range is right from the start and
    // does not change as tiles are made.
    grid->setFixedSize(detailInspectorGridSize(count));
    stack->addWidget(grid, 0, Qt::AlignLeft);
    column->addWidget(section, 0, Qt::AlignLeft);
    // Loading tiles are few and stand for no asset, so they are made at once and no section is
    // recorded for them.
    if (!assets) {
        for (int index = 0; index < count; ++index)
            (new DetailInspectorLoadingTile(m_dependencies.pulse, grid))->setGeometry(detailInspectorSlot(index));
        return;
    }
    // Tiles come and go as the grid moves under the viewport.
    grid->installEventFilter(this);
    // The section keeps its own copy of the list and starts with one null tile for each asset,
    // which lets a slot index address both.
    m_sections.push_back(Section{grid, *assets, offset, std::vector<QPointer<QWidget>>(assets->size())});
}

// Can be called at any time and repeatedly: a pass makes only tiles that are missing and changes
// visibility only where it differs.
void DetailInspector::realizeVisibleTiles() {
    if (!m_scroller || !m_scroller->isVisible()) return;
    QWidget* viewport = m_scroller->viewport();
    const int total = static_cast<int>(m_similar.sittingAssets.size() + m_similar.relatedAssets.size());
    for (Section& section : m_sections) {
        // Not yet: a new content's grids are listed before the scroller takes the content.
        if (!viewport->isAncestorOf(section.grid)) continue;
        // The viewport's rectangle in the grid's coordinates. With the grid's top scrolled 200
        // above a viewport 500 tall, it spans 200 to 700, and slots that lie wholly above 200 are
        // out of view.
        const QRect view(section.grid->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        for (int index = 0; index < static_cast<int>(section.assets.size()); ++index) {
            const QRect slot = detailInspectorSlot(index);
            QPointer<QWidget>& tile = section.tiles[static_cast<std::size_t>(index)];
            if (!view.intersects(slot)) {
                // Hidden rather than deleted, so scrolling back shows the same widget without
                // asking for a new one. isHidden() tells the tile's own state, which does not
                // depend on whether its parents are visible.
                if (tile && !tile->isHidden()) tile->hide();
                continue;
            }
            if (!tile) {
                if (!m_dependencies.makeTile) continue;
                const library::ScreenshotSource& asset = section.assets[index];
                // Asked for before the tile is made, so a thumbnail already in the cache is there
                // from the first paint instead of a loading state.
                std::optional<QImage> cached =
                    m_dependencies.thumbnails.cachedImage ? m_dependencies.thumbnails.cachedImage(asset, std::nullopt)
                                                          : std::nullopt;
                // The position counts from 1 across all sections: after 3 sitting assets, the
                // second related one has offset 3 and index 1, which makes 5.
                Tile request{asset,
                             section.offset + index + 1,
                             total,
                             tileSize,
                             cached ? BrowseImagePhase::loaded(std::move(*cached)) : BrowseImagePhase::loading(),
                             m_dependencies.thumbnails,
                             [inspector = QPointer<DetailInspector>(this), id = asset.id()] {
                                 // The callback holds a weak pointer and its own copy of the id,
                                 // so it stays valid after the sections are cleared and does
                                 // nothing once the inspector is gone.
                                 if (inspector) Q_EMIT inspector->relatedChosen(id);
                             }};
                tile = m_dependencies.makeTile(request, section.grid);
                // No tile was made; the entry stays null, so the next pass asks again.
                if (!tile) continue;
                tile->setGeometry(slot);
            }
            // A child added to a parent that is already visible stays hidden until it is shown.
            if (tile->isHidden()) tile->show();
        }
    }
}

void DetailInspector::applySecondaryColors() {
    // Only this one role is set, so the labels go on inheriting all the others. The inspector's
    // own palette is not touched, and so changeEvent() is not set off again.
    QPalette secondary;
    secondary.setColor(QPalette::WindowText, labelColors::secondary(palette()));
    for (QLabel* label : findChildren<QLabel*>())
        if (label->property(detailInspectorSecondaryProperty).toBool()) label->setPalette(secondary);
}

bool DetailInspector::eventFilter(QObject* watched, QEvent* event) {
    // Scrolling moves the content and not the grids inside it, so it sends them no move event; the
    // scroll bar's connection covers that case.
    if (m_scroller && watched == m_scroller->viewport() && event->type() == QEvent::Resize) {
        realizeVisibleTiles();
    } else if (watched->isWidgetType() && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        realizeVisibleTiles();
    }
    // The events are only observed: the base result lets them go on to the watched widget.
    return QWidget::eventFilter(watched, event);
}

void DetailInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Passes requested while the inspector was hidden returned early, so the tiles in view are
    // made now.
    realizeVisibleTiles();
}

void DetailInspector::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels carry a colour computed from the earlier palette and would not follow a theme
    // change by themselves.
    if (event->type() == QEvent::PaletteChange) applySecondaryColors();
}

} // namespace glimmerdeck::ui
