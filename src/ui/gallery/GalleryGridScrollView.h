#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "ui/gallery/GalleryGridCellController.h"
#include "ui/gallery/GalleryGridCellPainter.h"
#include "ui/gallery/GalleryGridLayout.h"
#include "ui/gallery/GalleryItems.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace glimmerdeck::ui {

// The gallery's scrollable waterfall grid. It lays its items out on the pool (keyed by the layout
// revision and the width, floored to a whole point) and shows a synchronous layout of the first 96
// items until a result it may display has landed; a stored layout stays on screen for a changed list
// as long as it still holds the items under the viewport, so the grid does not jump while the next
// one runs. A new width moves every cell: until its layout lands, the cells down to the viewport are laid
// out on the spot, exactly where that layout puts them, and the scroll range waits for it. The viewport paints only the cells near it, each through the cell painter, and binds one
// recycled controller per such cell. It publishes the items just beyond the viewport in the direction
// of scrolling for prefetching, scrolls the selected item into view once per selection, and places a
// footer widget below the grid. It tracks the cell under the pointer (and whether the pointer is on a
// region the painter's hit test gives, such as a menu button), repainting only the cells that change,
// and turns presses into clicks, menu requests and drag starts. For assistive technology it is a list
// of the drawn cells (named by the cell painter) with the actions "Scroll to first screenshot" and
// "Scroll to last screenshot".
//
// Content coordinates: y = 0 is the top of the scrolled content, `topInset` above the layout's y = 0;
// the grid is centred in the width with `horizontalInset` on both sides, then `bottomInset`, then the
// footer. The vertical scroll bar always shows, so the measured width never depends on how tall the
// content is (which would lay out twice at every start). Main thread only; only the full layout runs
// off it.
class GalleryGridScrollView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    using LayoutRunner = std::function<QCoro::Task<GalleryGridLayout>(GalleryGridLayoutInput input, CancellationToken token)>;
    using Range = std::pair<int, int>; // half-open [first, last) of item indexes

    // The layout parameters and paddings; the gallery's own values are the defaults.
    struct Metrics {
        double minimumWidth = 200;
        double maximumWidth = 240;
        double fallbackAspectRatio = 2.0 / 3.0;
        double spacing = 12;
        double horizontalInset = 24;
        double topInset = 12;
        double bottomInset = 12;
    };

    struct Dependencies {
        std::shared_ptr<const GalleryGridCellPainter> painter; // empty: GalleryGridPlaceholderCellPainter
        GalleryGridCellControllerFactory makeController;       // empty: cells get no controller
        LayoutRunner layoutOnPool;                             // empty: galleryWaterfallLayoutOnPool
    };

    static constexpr int previewItemLimit = 96;
    // What one paint may spend drawing cell faces afresh (CellDrawBudget.h).
    static constexpr std::chrono::milliseconds cellDrawAllowance{6};
    static constexpr int prefetchWindowLength = 24;

    explicit GalleryGridScrollView(QWidget* parent = nullptr);
    explicit GalleryGridScrollView(Dependencies dependencies, QWidget* parent = nullptr);
    GalleryGridScrollView(Dependencies dependencies, Metrics metrics, QWidget* parent = nullptr);
    ~GalleryGridScrollView() override;

    // The items in display order (unique ids) with their width ÷ height, parallel. The owner changes
    // `layoutRevision` whenever it changes either list: only a new revision or width lays out again.
    // `indexByID`, the positions of the ids, spares the view making them; none: made when needed (kept
    // for the very same ids).
    void setItems(QStringList itemIDs, std::shared_ptr<const std::vector<double>> itemAspectRatios, qint64 layoutRevision,
                  std::shared_ptr<const GalleryItemIndex> indexByID = nullptr);
    void setItems(QStringList itemIDs, std::vector<double> itemAspectRatios, qint64 layoutRevision);
    // The item to keep in view. Each newly selected id is scrolled into view once, as soon as the
    // displayed layout holds it; clearing the selection lets the same id be revealed again.
    void setSelectedItemID(std::optional<QString> itemID);
    // Puts a footer below the grid, inside the scrolled content (the view takes ownership; nullptr
    // removes it). It is as wide as the viewport and as tall as its height for that width.
    void setFooter(QWidget* footer);

    // The window of indexes (of the displayed layout) the owner should prefetch. The view emits
    // prefetchRangeChanged only when its new window differs from this value; the owner may seed it.
    Range prefetchRange() const { return m_prefetchRange; }
    void setPrefetchRange(Range range) { m_prefetchRange = range; }

    const QStringList& itemIDs() const { return m_itemIDs; }
    // The layout on screen now: the stored one or the preview of the first items.
    const GalleryGridLayoutSnapshot& displayedSnapshot() const { return *m_displayed; }
    // The last background layout that landed, if any.
    const GalleryGridLayoutSnapshot* storedSnapshot() const { return m_stored.get(); }
    // The cells near the viewport, in placement order.
    const std::vector<GalleryGridRenderedItem>& renderedItems() const { return m_renderedItems; }
    // The visible rectangle, in content coordinates.
    QRectF viewportRect() const { return m_viewport; }
    // The measured width the layout runs for.
    double containerWidth() const { return m_containerWidth; }
    // The whole scrolled height: paddings and grid, rounded up to a whole point, then the footer.
    double scrolledContentHeight() const;
    // A rendered item's frame in the viewport's coordinates.
    QRectF cellFrame(const GalleryGridRenderedItem& item) const;
    std::optional<GalleryGridRenderedItem> renderedItemAt(const QPointF& viewportPosition) const;
    // What assistive technology announces for a drawn cell (the cell painter's name, value and
    // selected state for it). It can press a cell (itemClicked) and show its menu (itemMenuRequested).
    QString cellAccessibleName(const GalleryGridRenderedItem& item) const;
    QString cellAccessibleValue(const GalleryGridRenderedItem& item) const;
    bool cellAccessibleSelected(const GalleryGridRenderedItem& item) const;

    // The drawn cell under the pointer, and the painter's region of it there.
    struct Hover {
        QString id;
        std::optional<GalleryGridCellRegion> region;
        friend bool operator==(const Hover&, const Hover&) = default;
    };
    const std::optional<Hover>& hover() const { return m_hover; }
    // Repaints the item's cell when it is drawn (an animation of the painter's, say).
    void repaintItem(const QString& itemID);

    // The width the layout runs for: the view's width floored to a whole point.
    static double measuredWidth(double width);

public Q_SLOTS:
    void scrollToFirst();
    void scrollToLast();

Q_SIGNALS:
    void prefetchRangeChanged(int first, int last);
    // A click (press and release on the same cell) on the item at `currentIndex` of the current ids.
    void itemClicked(const QString& itemID, int currentIndex, Qt::KeyboardModifiers modifiers);
    // The item's menu is asked for, to be shown at `globalPosition`: a click on the cell's menu button,
    // a right click on the cell, or the menu key for the selected cell.
    void itemMenuRequested(const QString& itemID, int currentIndex, QPoint globalPosition);
    // A press on the item's cell (off its menu button) moved past the drag distance; no click follows.
    void itemDragStarted(const QString& itemID, int currentIndex);
    // The pointer moved onto another cell, or off every cell (an empty id).
    void hoveredItemChanged(const QString& itemID);
    // A background layout has been stored (and is displayed unless the list has moved on).
    void layoutStored();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct BoundCell {
        std::unique_ptr<GalleryGridCellController> controller;
        GalleryGridCellBinding binding;
        quint64 serial = 0;
    };
    // The selected id's position in a displayed snapshot, kept so that scrolling does not search again.
    struct RevealSearch {
        QString id;
        std::shared_ptr<const GalleryGridLayoutSnapshot> snapshot;
        qsizetype index = -1;
    };

    // Brings everything derived from the inputs, the width and the scroll position up to date: the
    // layout task, the displayed layout, the scroll range, the rendered cells and their controllers,
    // the footer and the reveal. Re-entered by the scrolls it causes, it runs again instead.
    void evaluate();
    void updateApplicationHidden();
    void evaluateOnce();
    void startLayoutIfNeeded();
    void storeLayout(std::shared_ptr<const GalleryGridLayoutSnapshot> snapshot, double width);
    std::shared_ptr<const GalleryGridLayoutSnapshot> chooseDisplayed();
    std::shared_ptr<const GalleryGridLayoutSnapshot> widthBridge();
    bool showsPartialLayout() const;
    bool storedIDsLeadCurrentIDs();
    std::shared_ptr<const GalleryGridLayoutSnapshot> preview();
    const GalleryItemIndex& currentIndexByID();
    void updateScrollRange();
    void updateRenderedItems();
    void updateControllers();
    void updateFooterGeometry();
    void revealSelection();
    void updateHover();
    std::optional<Hover> hoverAt(const QPointF& viewportPosition) const;
    void publishPrefetchRange(Range range);
    void repaintBoundCell(const QString& id, quint64 serial);
    GalleryGridLayoutInput layoutInput(qsizetype count) const;
    double gridOriginX(const GalleryGridLayout& layout) const;
    int footerTop() const;
    int footerHeight() const;

    std::shared_ptr<const GalleryGridCellPainter> m_painter;
    GalleryGridCellControllerFactory m_makeController;
    LayoutRunner m_layoutOnPool;
    Metrics m_metrics;

    QStringList m_itemIDs;
    std::shared_ptr<const std::vector<double>> m_itemAspectRatios = std::make_shared<const std::vector<double>>();
    qint64 m_layoutRevision = 0;
    std::optional<QString> m_selectedItemID;
    QPointer<QWidget> m_footer;

    QRectF m_viewport;
    double m_containerWidth = 0;
    std::optional<GalleryGridLayoutTaskID> m_layoutTaskID;
    std::shared_ptr<TaskHandle> m_layoutTask;
    std::shared_ptr<const GalleryGridLayoutSnapshot> m_stored;
    double m_storedWidth = 0; // the width m_stored was laid out for
    // The leading cells for the current list and width while the stored layout is of another width.
    using WidthBridgeKey = GalleryGridLayoutTaskID;
    std::shared_ptr<const GalleryGridLayoutSnapshot> m_widthBridge;
    WidthBridgeKey m_widthBridgeKey;
    double m_widthBridgeBottom = 0; // layout y down to which it placed every item
    std::shared_ptr<const GalleryGridLayoutSnapshot> m_preview; // rebuilt when the list or width changes
    std::shared_ptr<const GalleryGridLayoutSnapshot> m_displayed;
    std::shared_ptr<const GalleryItemIndex> m_currentIndexByID; // only for a stale snapshot
    std::optional<bool> m_storedIDsLeadCurrentIDs; // equal to, or a prefix of, the current ids
    std::vector<GalleryGridRenderedItem> m_renderedItems;
    Range m_prefetchRange{0, 0};

    std::optional<QString> m_revealedItemID;
    std::optional<std::optional<QRectF>> m_lastRevealTarget; // outer empty: not evaluated yet
    RevealSearch m_revealSearch;

    std::unordered_map<QString, BoundCell> m_boundCells;
    std::vector<std::unique_ptr<GalleryGridCellController>> m_spareControllers;
    quint64 m_nextBindSerial = 1;
    double m_devicePixelRatio = 1;

    // The press a release may complete: its cell, its region and where it went down.
    struct Press {
        QString id;
        std::optional<GalleryGridCellRegion> region;
        QPoint position;
    };
    std::optional<Press> m_press;
    std::optional<QPointF> m_pointer; // over the viewport, in its coordinates
    std::optional<Hover> m_hover;
    bool m_evaluating = false;
    bool m_evaluateAgain = false;
    // Points scrolled since the last evaluation: a scroll alone moves the painted cells.
    int m_pendingScrollDy = 0;
    // The app is hidden or this grid's window minimised; the window watched for it.
    bool m_applicationHidden = false;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace glimmerdeck::ui
