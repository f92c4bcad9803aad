/*
 * Draws a scrolling grid of cells inside a scroll area, painting just those in the visible range
 * of a layout, and offers the same cells to assistive technology as list items. New items,
 * selection, footer, size, scroll position and application state lead to evaluate(), which picks a
 * layout snapshot, derives the scroll range, the drawn items and their controllers from it, then
 * repaints what changed. The whole layout is computed by a cancellable task and handed to
 * storeLayout(); until it lands, a short preview or the leading cells of the new width stand in.
 * Painting, hit testing and the accessible cells read the same list of drawn items, so that list
 * must be current before any of them run. Outcomes leave as signals: clicks, drags, menus, hover
 * and the range to prefetch.
 */
#include "ui/gallery/GalleryGridScrollView.h"

#include "core/ReleaseOnPool.h"
#include "ui/gallery/CellDrawBudget.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace glimmerdeck::ui {

namespace {

// The translated text is also the action's key: doAction() compares the name it receives with this
// function's result, so listing and handling must both call it.
QString galleryScrollToFirstActionName() {
    return QCoreApplication::translate("GalleryGridScrollView", "Scroll to first screenshot");
}

QString galleryScrollToLastActionName() {
    return QCoreApplication::translate("GalleryGridScrollView", "Scroll to last screenshot");
}

// One painted cell for assistive technology, valid while the grid still draws its item. Pressing it
// is a click without modifiers; showing its menu asks for the cell's menu over its centre.
class GalleryGridCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the id and not the item, because drawn items are rebuilt on each evaluation; every
    // query looks the item up again through item().
    GalleryGridCellAccessible(GalleryGridScrollView* view, QString itemID) : m_view(view), m_itemID(std::move(itemID)) {}

    bool isValid() const override { return item().has_value(); }
    // A cell is painted and has no QObject of its own, which is why the grid's interface registers
    // it by hand and its parent is found through the view.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        const auto shown = item();
        if (!shown) return {};
        if (kind == QAccessible::Name) return m_view->cellAccessibleName(*shown);
        if (kind == QAccessible::Value) return m_view->cellAccessibleValue(*shown);
        return {};
    }

    // The frame is widened to whole pixels in viewport coordinates and then moved to screen
    // coordinates. A cell that is no longer drawn reports an empty rectangle.
    QRect rect() const override {
        const auto shown = item();
        if (!shown) return {};
        const QRect frame = m_view->cellFrame(*shown).toAlignedRect();
        return QRect(m_view->viewport()->mapToGlobal(frame.topLeft()), frame.size());
    }

    // An item that is gone reads as offscreen and unselected. The order of the tests matters:
    // `shown` is checked before it is dereferenced.
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        const auto shown = item();
        state.offscreen = !shown || !m_view->cellFrame(*shown).intersects(QRectF(m_view->viewport()->rect()));
        state.selected = shown && m_view->cellAccessibleSelected(*shown);
        return state;
    }

    // The cast is needed because the class has two bases: the caller receives a bare pointer and
    // reads it as the action interface, so it must point at that base and not at the start of the
    // object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Emits the same signals as the mouse handlers, so listeners need no separate path. `shown` is
    // a copy, so the id and index passed stay valid even if a slot replaces the grid's items.
    void doAction(const QString& actionName) override {
        const auto shown = item();
        if (!shown) return;
        if (actionName == pressAction()) {
            Q_EMIT m_view->itemClicked(shown->id, shown->currentIndex, Qt::NoModifier);
        } else if (actionName == showMenuAction()) {
            const QPoint centre = m_view->cellFrame(*shown).center().toPoint();
            Q_EMIT m_view->itemMenuRequested(shown->id, shown->currentIndex, m_view->viewport()->mapToGlobal(centre));
        }
    }

    const QString& itemID() const { return m_itemID; }

private:
    // Searches the drawn items on each call, which is cheap while they number about a screenful.
    // It gives nothing once the view is destroyed or the id has left the drawn range, and the
    // other queries rely on that answer.
    std::optional<GalleryGridRenderedItem> item() const {
        if (!m_view) return std::nullopt;
        for (const auto& rendered : m_view->renderedItems()) {
            if (rendered.id == m_itemID) return rendered;
        }
        return std::nullopt;
    }

    // Assistive technology can hold on to a cell longer than the view lives, so the pointer must
    // clear itself when the view goes.
    QPointer<GalleryGridScrollView> m_view;
    QString m_itemID;
};

// The grid as a list for assistive technology: its widgets, then the cells it draws, and its two
// scrolling actions after the widget's own.
class GalleryGridScrollViewAccessible final : public QAccessibleWidget {
public:
    explicit GalleryGridScrollViewAccessible(GalleryGridScrollView* view) : QAccessibleWidget(view, QAccessible::List) {}

    // Registering an interface hands it to Qt's cache, which keeps it until it is deleted by its
    // id, so the cells made in child() have to be given back here.
    ~GalleryGridScrollViewAccessible() override {
        for (const auto& [id, registered] : m_cells) QAccessible::deleteAccessibleInterface(registered);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(view()->renderedItems().size()); }

    // Real child widgets take the first indexes and drawn cells follow: with 2 widgets, index 5 is
    // drawn item 3. A cell's interface is made on first request and found by id afterwards, so the
    // same item keeps the same interface when its position changes. An index past the last cell
    // gives null.
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const auto& items = view()->renderedItems();
        if (index - widgets >= static_cast<int>(items.size())) return nullptr;
        const QString& id = items[static_cast<std::size_t>(index - widgets)].id;
        auto known = m_cells.find(id);
        if (known == m_cells.end()) {
            known = m_cells.emplace(id, QAccessible::registerAccessibleInterface(new GalleryGridCellAccessible(view(), id))).first;
        }
        return QAccessible::accessibleInterface(known->second);
    }

    // Must mirror the order used by child(). A cell that is no longer drawn has no position and
    // gives -1, and what is not one of these cells is left to the widget's own lookup.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const GalleryGridCellAccessible*>(child);
        if (!cell) return QAccessibleWidget::indexOfChild(child);
        const auto& items = view()->renderedItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == cell->itemID()) return QAccessibleWidget::childCount() + static_cast<int>(i);
        }
        return -1;
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << galleryScrollToFirstActionName() << galleryScrollToLastActionName();
    }

    void doAction(const QString& actionName) override {
        if (actionName == galleryScrollToFirstActionName()) {
            view()->scrollToFirst();
        } else if (actionName == galleryScrollToLastActionName()) {
            view()->scrollToLast();
        } else {
            QAccessibleWidget::doAction(actionName);
        }
    }

private:
    // The cast holds because the factory below creates this interface for a GalleryGridScrollView
    // and nothing else.
    GalleryGridScrollView* view() const { return static_cast<GalleryGridScrollView*>(widget()); }

    // Cells asked for so far, registered once each; an id the grid no longer draws reads as invalid.
    mutable std::unordered_map<QString, QAccessible::Id> m_cells;
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* galleryGridScrollViewAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<GalleryGridScrollView*>(object)) return new GalleryGridScrollViewAccessible(view);
    return nullptr;
}

} // namespace

GalleryGridScrollView::GalleryGridScrollView(QWidget* parent) : GalleryGridScrollView(Dependencies{}, Metrics{}, parent) {}

GalleryGridScrollView::GalleryGridScrollView(Dependencies dependencies, QWidget* parent)
    : GalleryGridScrollView(std::move(dependencies), Metrics{}, parent) {}

// Fills in what the caller left out: the placeholder painter and the pool's layout function. A
// missing makeController stays empty, and cells are then painted without controllers. The closing
// evaluate() sets m_displayed, which footerTop() and cellFrame() dereference without a check.
GalleryGridScrollView::GalleryGridScrollView(Dependencies dependencies, Metrics metrics, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_painter(dependencies.painter ? std::move(dependencies.painter)
                                     : std::make_shared<const GalleryGridPlaceholderCellPainter>()),
      m_makeController(std::move(dependencies.makeController)),
      m_layoutOnPool(dependencies.layoutOnPool ? std::move(dependencies.layoutOnPool) : LayoutRunner(&galleryWaterfallLayoutOnPool)),
      m_metrics(metrics) {
    // A function-local static runs its initialiser once per process, so further grids do not
    // install the factory again.
    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(&galleryGridScrollViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    setAccessibleName(tr("Screenshots"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went with the content height would change the viewport's width, and with
    // it the layout and the height again. Keeping it on breaks that circle.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(16);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    // Without tracking, Qt sends move events only while a button is held, and hover would not
    // follow the pointer.
    viewport()->setMouseTracking(true);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &GalleryGridScrollView::updateApplicationHidden);
    evaluate();
}

// Cancelling comes first, since the layout coroutine tests the token after its wait and then
// leaves the view alone. The containers are emptied into locals, so code that re-enters the view
// during the teardown finds them empty.
GalleryGridScrollView::~GalleryGridScrollView() {
    if (m_layoutTask) m_layoutTask->cancel();
    // A controller may wait for its load to end and run the event loop meanwhile: the view gives its
    // controllers up before they go, so that a paint or a layout landing then finds no cells and makes none.
    m_makeController = nullptr;
    auto boundCells = std::exchange(m_boundCells, {});
    auto spareControllers = std::exchange(m_spareControllers, {});
    for (auto& [id, cell] : boundCells) cell.controller->unbind();
    boundCells.clear();
    spareControllers.clear();
}

void GalleryGridScrollView::setItems(QStringList itemIDs, std::vector<double> itemAspectRatios, qint64 layoutRevision) {
    setItems(std::move(itemIDs), std::make_shared<const std::vector<double>>(std::move(itemAspectRatios)), layoutRevision);
}

// The layout is keyed by layoutRevision and width, not by the lists themselves: a caller that
// changes ids or ratios must also change the revision, or no new layout is started for them.
void GalleryGridScrollView::setItems(QStringList itemIDs, std::shared_ptr<const std::vector<double>> itemAspectRatios,
                                     qint64 layoutRevision, std::shared_ptr<const GalleryItemIndex> indexByID) {
    // A table passed in replaces the old one. Without one, the old table survives only if the new
    // list shares its storage with the current list, a check that costs no comparison of ids. It
    // must come before m_itemIDs is overwritten. An equal list in other storage merely has the
    // table rebuilt on demand.
    if (indexByID) {
        releaseOnPool(std::exchange(m_currentIndexByID, std::move(indexByID)));
    } else if (!itemIDs.isSharedWith(m_itemIDs)) {
        releaseOnPool(std::exchange(m_currentIndexByID, nullptr));
    }
    m_itemIDs = std::move(itemIDs);
    // A null list becomes an empty one, so that later code can dereference m_itemAspectRatios
    // freely.
    m_itemAspectRatios = itemAspectRatios ? std::move(itemAspectRatios) : std::make_shared<const std::vector<double>>();
    m_layoutRevision = layoutRevision;
    m_preview.reset();
    m_storedIDsLeadCurrentIDs.reset();
    evaluate();
}

void GalleryGridScrollView::setSelectedItemID(std::optional<QString> itemID) {
    if (itemID == m_selectedItemID) return;
    m_selectedItemID = std::move(itemID);
    // Forgetting the revealed id on deselection lets the same item be scrolled into view again
    // when it is selected next.
    if (!m_selectedItemID) m_revealedItemID.reset();
    evaluate();
}

// The view owns its footer: the previous one is deleted, and null simply removes it. As a child of
// the viewport it is clipped to the visible area and is moved by updateFooterGeometry() on each
// evaluation.
void GalleryGridScrollView::setFooter(QWidget* footer) {
    if (footer == m_footer) return;
    delete m_footer.data();
    m_footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->show();
    }
    evaluate();
}

double GalleryGridScrollView::scrolledContentHeight() const {
    return footerTop() + footerHeight();
}

int GalleryGridScrollView::footerTop() const {
    // On a whole point, so that the footer's bottom meets the viewport's at the end of the range.
    return static_cast<int>(std::ceil(m_metrics.topInset + m_displayed->layout.contentHeight + m_metrics.bottomInset));
}

// Turns layout coordinates into viewport coordinates: with a top inset of 10 and a scroll position
// of 200, a frame at y 300 is drawn at 110. It uses the position taken by the last evaluation, not
// the scroll bar's live value, so cells, hits and painting agree.
QRectF GalleryGridScrollView::cellFrame(const GalleryGridRenderedItem& item) const {
    return item.placement.frame.translated(gridOriginX(m_displayed->layout), m_metrics.topInset - m_viewport.top());
}

std::optional<GalleryGridRenderedItem> GalleryGridScrollView::renderedItemAt(const QPointF& viewportPosition) const {
    for (const auto& item : m_renderedItems) {
        if (cellFrame(item).contains(viewportPosition)) return item;
    }
    return std::nullopt;
}

QString GalleryGridScrollView::cellAccessibleName(const GalleryGridRenderedItem& item) const {
    return m_painter->accessibleName(item);
}

QString GalleryGridScrollView::cellAccessibleValue(const GalleryGridRenderedItem& item) const {
    return m_painter->accessibleValue(item);
}

bool GalleryGridScrollView::cellAccessibleSelected(const GalleryGridRenderedItem& item) const {
    return m_painter->accessibleSelected(item);
}

// Does nothing for an id that is not drawn. The loop runs to the end, so a repeated id has all its
// drawn cells refreshed, each with one pixel around it.
void GalleryGridScrollView::repaintItem(const QString& itemID) {
    for (const auto& item : m_renderedItems) {
        if (item.id == itemID) viewport()->update(cellFrame(item).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

// Fractions are dropped so that they do not count as a new width and start a layout: 640.75 and
// 640.2 both give 640.
double GalleryGridScrollView::measuredWidth(double width) {
    return std::floor(width);
}

void GalleryGridScrollView::scrollToFirst() {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void GalleryGridScrollView::scrollToLast() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Paints the drawn cells that touch the exposed area, all under one shared budget. A cell without
// a bound controller is passed null. What the budget reports as deferred is painted again by a
// timer, so a long paint is spread over several turns of the event loop.
void GalleryGridScrollView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRectF exposed(event->rect());
    const QPalette& colours = palette();
    CellDrawBudget budget(cellDrawAllowance);
    for (const auto& item : m_renderedItems) {
        const QRectF frame = cellFrame(item);
        if (!frame.intersects(exposed)) continue;
        const auto bound = m_boundCells.find(item.id);
        const GalleryGridCellController* controller =
            bound == m_boundCells.end() ? nullptr : bound->second.controller.get();
        const bool hovered = m_hover && m_hover->id == item.id;
        m_painter->paintCell(painter, GalleryGridCellPaint{item, frame, controller, colours, hovered, &budget});
    }
    if (budget.deferred().isEmpty()) return;
    // The cells that showed an earlier face are drawn on the next turn, under a budget of their own.
    QStringList deferred;
    // Ids are collected, not rectangles, because the cells may have moved by the time the timer
    // fires; repaintItem() then finds their frames afresh. With `this` as the timer's context, the
    // call is dropped if the view dies first.
    for (const auto& item : m_renderedItems) {
        if (budget.deferred().intersects(cellFrame(item).toAlignedRect())) deferred.append(item.id);
    }
    QTimer::singleShot(0, this, [this, deferred] {
        for (const QString& id : deferred) repaintItem(id);
    });
}

void GalleryGridScrollView::resizeEvent(QResizeEvent*) {
    evaluate();
}

// Runs on each change of the scroll bar's value, including those made inside an evaluation. The
// distance is summed because evaluate() may only note the request: steps of -30 and -10 are then
// handled as one move of -40.
void GalleryGridScrollView::scrollContentsBy(int, int dy) {
    m_pendingScrollDy += dy;
    evaluate();
}

// The grid may have been moved to another window since it was last shown, so the filter follows
// it. evaluate() is called as well because updateApplicationHidden() returns early when nothing
// changed, and this is where the width can first be measured.
void GalleryGridScrollView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    updateApplicationHidden();
    evaluate();
}

bool GalleryGridScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) updateApplicationHidden();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Cells give their images back while nobody can see them: the app hidden, or the grid's window minimised.
void GalleryGridScrollView::updateApplicationHidden() {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // An application that is merely inactive is not counted, so cells keep their images while
    // another window has the focus. The flag is part of each cell's binding, so a change makes
    // updateControllers() bind the cells again.
    const bool hidden = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended ||
                        (m_watchedWindow && m_watchedWindow->isMinimized());
    if (hidden == m_applicationHidden) return;
    m_applicationHidden = hidden;
    evaluate();
}

bool GalleryGridScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The footer asks its parent, the viewport, for room when its height hint changes.
        evaluate();
        break;
    // With the pointer forgotten, cells that scroll past its last position do not become hovered.
    case QEvent::Leave:
        m_pointer.reset();
        updateHover();
        break;
    // Only a region inside a cell has a tip; elsewhere a tip still showing is hidden. The event
    // counts as handled in both cases and does not reach the base class.
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hovered = hoverAt(help->pos());
        const QString tip = hovered && hovered->region ? m_painter->regionToolTip(*hovered->region) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

std::optional<GalleryGridScrollView::Hover> GalleryGridScrollView::hoverAt(const QPointF& viewportPosition) const {
    const auto item = renderedItemAt(viewportPosition);
    if (!item) return std::nullopt;
    return Hover{item->id, m_painter->hitRegion(cellFrame(*item), viewportPosition)};
}

// The cell under the pointer moves when the pointer does, and also when the cells move under it.
void GalleryGridScrollView::updateHover() {
    std::optional<Hover> hovered = m_pointer ? hoverAt(*m_pointer) : std::nullopt;
    if (hovered == m_hover) return;
    const std::optional<Hover> before = std::exchange(m_hover, std::move(hovered));
    if (before) repaintItem(before->id);
    if (m_hover && (!before || before->id != m_hover->id)) repaintItem(m_hover->id);
    const QString beforeID = before ? before->id : QString();
    const QString nowID = m_hover ? m_hover->id : QString();
    if (beforeID != nowID) Q_EMIT hoveredItemChanged(nowID);
}

// Any new press drops the earlier one, so a second button pressed during a left press cancels the
// click. The region under the pointer is kept, as it decides later between a menu, a click and a
// drag.
void GalleryGridScrollView::mousePressEvent(QMouseEvent* event) {
    const auto item = event->button() == Qt::LeftButton ? renderedItemAt(event->position()) : std::nullopt;
    m_press.reset();
    if (item) {
        m_press = Press{item->id, m_painter->hitRegion(cellFrame(*item), event->position()), event->position().toPoint()};
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void GalleryGridScrollView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position();
    updateHover();
    // A press that began on a region does not become a drag. The distance is the sum of both axes:
    // with a threshold of 10, a move of 6 across and 4 down starts one.
    if (m_press && !m_press->region && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_press->position).manhattanLength() >= QApplication::startDragDistance()) {
        // The press is cleared before the signal, so one press starts one drag and the release
        // after it is not taken for a click, even if a slot runs its own event loop.
        const Press press = *std::exchange(m_press, std::nullopt);
        for (const auto& item : m_renderedItems) {
            if (item.id != press.id) continue;
            Q_EMIT itemDragStarted(item.id, item.currentIndex);
            break;
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

// Press and release are matched by item id, so a click still counts if the cells moved in between,
// provided the same item is under the pointer. The press is used up whatever the outcome.
void GalleryGridScrollView::mouseReleaseEvent(QMouseEvent* event) {
    const auto press = std::exchange(m_press, std::nullopt);
    const auto item = event->button() == Qt::LeftButton ? renderedItemAt(event->position()) : std::nullopt;
    if (press && item && item->id == press->id) {
        event->accept();
        // A press on the menu button is the button's alone, released on it or not at all.
        if (press->region) {
            if (m_painter->hitRegion(cellFrame(*item), event->position()) == press->region) {
                Q_EMIT itemMenuRequested(item->id, item->currentIndex, event->globalPosition().toPoint());
            }
            return;
        }
        Q_EMIT itemClicked(item->id, item->currentIndex, event->modifiers());
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// A mouse request takes the cell under the pointer, whatever is selected. A key request with no
// selected cell on screen goes to the base class.
void GalleryGridScrollView::contextMenuEvent(QContextMenuEvent* event) {
    std::optional<GalleryGridRenderedItem> item;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        item = renderedItemAt(event->pos());
    } else if (m_selectedItemID) {
        // The menu key acts on the selected cell, when it is drawn, and opens its menu over it.
        for (const auto& rendered : m_renderedItems) {
            if (rendered.id == *m_selectedItemID) item = rendered;
        }
        if (item) at = viewport()->mapToGlobal(cellFrame(*item).center().toPoint());
    }
    if (!item) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    event->accept();
    Q_EMIT itemMenuRequested(item->id, item->currentIndex, at);
}

// A pass can call itself back: setting the scroll range or value leads to scrollContentsBy(), and
// slots may call setters. Such calls only set a flag, and the loop runs another full pass, so no
// pass sees state half changed by another. The flag is cleared before each pass so that a request
// made during it counts.
void GalleryGridScrollView::evaluate() {
    if (m_evaluating) {
        m_evaluateAgain = true;
        return;
    }
    m_evaluating = true;
    do {
        m_evaluateAgain = false;
        evaluateOnce();
    } while (m_evaluateAgain);
    m_evaluating = false;
}

void GalleryGridScrollView::evaluateOnce() {
    const std::shared_ptr<const GalleryGridLayoutSnapshot> displayedBefore = m_displayed;
    std::unordered_map<QString, QRectF> framesBefore;
    framesBefore.reserve(m_renderedItems.size());
    // Frames are taken before anything changes, because cellFrame() depends on both the displayed
    // layout and the viewport, which this pass may replace.
    for (const auto& item : m_renderedItems) framesBefore.emplace(item.id, cellFrame(item));
    const int scrolledBy = std::exchange(m_pendingScrollDy, 0);
    // Measured only once shown: a hidden widget's size is not the one it will have.
    if (isVisible()) {
        const double width = measuredWidth(viewport()->width());
        // The preview was laid out for the old width and has to go. The whole layout needs no
        // reset here, since the width is part of its key.
        if (width != m_containerWidth) {
            m_containerWidth = width;
            m_preview.reset();
        }
        m_devicePixelRatio = viewport()->devicePixelRatioF();
    }
    startLayoutIfNeeded();

    const QRectF viewportRect(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    if (viewportRect != m_viewport) {
        const QRectF old = std::exchange(m_viewport, viewportRect);
        // The window comes from the layout the user was looking at while scrolling.
        if (m_displayed) {
            const GalleryGridLayout& shown = m_displayed->layout;
            const auto [first, last] = shown.visibleRange(viewportRect);
            // Prefetching looks in the direction of travel. With items 20 to 30 visible, scrolling
            // up asks for those ending at 20, cut off at 0, and scrolling down for those starting
            // at 30, cut off at the item count. A change of size alone counts as downwards.
            if (viewportRect.top() < old.top()) {
                publishPrefetchRange({std::max(first - prefetchWindowLength, 0), first});
            } else {
                publishPrefetchRange({last, std::min(last + prefetchWindowLength, shown.itemCount)});
            }
        }
    }

    // Each step uses the one before: the range and the drawn items come from the displayed layout,
    // controllers from the drawn items, and hover from the cells' new places. The reveal comes
    // last and may move the scroll bar, which asks for another pass.
    m_displayed = chooseDisplayed();
    updateScrollRange();
    updateRenderedItems();
    updateControllers();
    updateFooterGeometry();
    updateHover();
    revealSelection();
    // While the same layout shows, a scroll moves the painted cells on screen and paints only the band
    // that came in; the footer, a child, was placed already. Otherwise only the cells that moved, came
    // or went are painted again (new shapes reported below a cell leave it alone); whoever changes how a
    // cell looks repaints it.
    if (scrolledBy != 0 && m_displayed == displayedBefore) {
        viewport()->scroll(0, scrolledBy, viewport()->rect());
    } else if (scrolledBy == 0 && displayedBefore) {
        QRegion changed;
        for (const auto& item : m_renderedItems) {
            const QRectF frame = cellFrame(item);
            const auto before = framesBefore.find(item.id);
            // A cell with an unchanged frame is taken out of framesBefore, so what remains after
            // the loop is the old place of each cell that moved or left.
            if (before != framesBefore.end() && before->second == frame) {
                framesBefore.erase(before);
                continue;
            }
            changed += frame.toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        // Where the cells that moved or left were.
        for (const auto& [id, frame] : framesBefore) changed += frame.toAlignedRect().adjusted(-1, -1, 1, 1);
        viewport()->update(changed);
    } else {
        // First pass, or a scroll during which the layout changed: the pixels on screen cannot be
        // shifted into place.
        viewport()->update();
    }
}

// The same revision and width never start a second run. The key is recorded before the width is
// tested, so a width of 0 still cancels the run for the old key.
void GalleryGridScrollView::startLayoutIfNeeded() {
    const GalleryGridLayoutTaskID taskID{m_layoutRevision, m_containerWidth};
    if (m_layoutTaskID == taskID) return;
    m_layoutTaskID = taskID;
    if (m_layoutTask) m_layoutTask->cancel();
    m_layoutTask.reset();
    if (m_containerWidth <= 0) return;

    GalleryGridLayoutInput input = layoutInput(m_itemAspectRatios->size());
    // The task takes its own copy of the ids, so the result is stored with the list it was started
    // for.
    m_layoutTask = TaskHandle::start([self = QPointer(this), runner = m_layoutOnPool, input = std::move(input),
                                      itemIDs = m_itemIDs, taskID](CancellationToken token) -> QCoro::Task<> {
        if (token.isCancelled()) co_return; // superseded before it started
        auto job = runner(input, token);
        GalleryGridLayout layout = co_await std::move(job);
        // A new key or the view's end cancels the token, so a result for another key never lands.
        if (token.isCancelled() || !self) co_return;
        self->storeLayout(std::make_shared<const GalleryGridLayoutSnapshot>(
                              GalleryGridLayoutSnapshot{itemIDs, std::move(layout)}),
                          taskID.width);
    });
}

// The bridge and the cached id comparison belong to the layout being replaced and are dropped
// before evaluate() chooses again. layoutStored comes last, when the new layout has already been
// considered for display.
void GalleryGridScrollView::storeLayout(std::shared_ptr<const GalleryGridLayoutSnapshot> snapshot, double width) {
    std::shared_ptr<const GalleryGridLayoutSnapshot> replaced = std::exchange(m_stored, std::move(snapshot));
    m_storedWidth = width;
    m_widthBridge.reset();
    m_storedIDsLeadCurrentIDs.reset();
    const int last = m_stored->layout.visibleRange(m_viewport).second;
    publishPrefetchRange({last, std::min(last + prefetchWindowLength, m_stored->layout.itemCount)});
    evaluate();
    // Freeing a layout of 100k placements costs the main thread milliseconds (the unmapping of its
    // array): the replaced one, once nothing here shows it, goes on the pool.
    if (m_revealSearch.snapshot == replaced) m_revealSearch = {};
    // A count of 1 means that this local is the last owner. Otherwise the layout lives on until
    // its other holders let go.
    if (replaced && replaced.use_count() == 1) releaseOnPool(std::move(replaced));
    Q_EMIT layoutStored();
}

// True when a placement's index is also the item's current index: stored [a, b] leads [a, b, c]
// but not [b, a]. An empty stored list leads only an empty one, or the grid would stay blank after
// its first items arrive. The answer is kept until the list or the stored layout changes.
bool GalleryGridScrollView::storedIDsLeadCurrentIDs() {
    if (!m_storedIDsLeadCurrentIDs) {
        const QStringList& stored = m_stored->itemIDs;
        m_storedIDsLeadCurrentIDs = stored == m_itemIDs ||
                                    (!stored.isEmpty() && stored.size() <= m_itemIDs.size() &&
                                     std::equal(stored.begin(), stored.end(), m_itemIDs.begin()));
    }
    return *m_storedIDsLeadCurrentIDs;
}

// Tried in order: the preview when nothing is stored, the bridge when the width differs, then the
// stored layout. If the visible part held b and c, a new list [x, c] keeps the stale layout, while
// [x, y] switches to the preview.
std::shared_ptr<const GalleryGridLayoutSnapshot> GalleryGridScrollView::chooseDisplayed() {
    if (!m_stored) return preview();
    if (m_storedWidth != m_containerWidth) return widthBridge();
    if (storedIDsLeadCurrentIDs()) return m_stored;
    // A stale layout stays while any item under the viewport is still listed, so the grid holds still.
    const auto [first, last] = m_stored->layout.visibleRange(m_viewport);
    const auto& current = currentIndexByID();
    for (int i = first; i < last; ++i) {
        const int index = m_stored->layout.placements[i].index;
        if (index < m_stored->itemIDs.size() && current.contains(m_stored->itemIDs[index])) return m_stored;
    }
    return preview();
}

// A new width moves every cell, so nothing holds still: the cells down to the viewport's bottom are laid
// out here, as the whole layout will place them, and show until it lands. It costs the items above the
// viewport's bottom, and is made again only when a scroll or a new list goes beyond what it placed.
std::shared_ptr<const GalleryGridLayoutSnapshot> GalleryGridScrollView::widthBridge() {
    const double overscan = 2 * m_metrics.maximumWidth + 2 * m_metrics.spacing;
    // Measured in layout coordinates, hence the inset is taken off. With top 1000, inset 20,
    // height 500 and overscan 600, bottom is 2080 and reach 3080. A scroll to 2000 needs exactly
    // 3080 and reuses the bridge; 2001 lays out again.
    const double bottom = m_viewport.top() - m_metrics.topInset + std::max(m_viewport.height(), 1.0) + overscan;
    const WidthBridgeKey key{m_layoutRevision, m_containerWidth};
    if (!m_widthBridge || m_widthBridgeKey != key || m_widthBridgeBottom < bottom) {
        // Two screens more, so that a scroll while the whole layout runs rarely lays out again.
        const double reach = bottom + 2 * std::max(m_viewport.height(), 1.0);
        m_widthBridge = std::make_shared<const GalleryGridLayoutSnapshot>(
            GalleryGridLayoutSnapshot{m_itemIDs, galleryWaterfallLayoutDownTo(layoutInput(m_itemIDs.size()), reach)});
        m_widthBridgeKey = key;
        m_widthBridgeBottom = reach;
    }
    return m_widthBridge;
}

// The null test matters, since two null pointers would compare equal. A bridge that placed all its
// items counts as whole, and its height can be trusted for the scroll range.
bool GalleryGridScrollView::showsPartialLayout() const {
    return m_displayed == m_widthBridge && m_widthBridge &&
           m_widthBridge->layout.placements.size() < static_cast<std::size_t>(m_widthBridge->layout.itemCount);
}

// Laid out directly on the calling thread, which the item limit keeps short. It stays until the
// list or the width changes.
std::shared_ptr<const GalleryGridLayoutSnapshot> GalleryGridScrollView::preview() {
    if (!m_preview) {
        const qsizetype count = std::min<qsizetype>(m_itemIDs.size(), previewItemLimit);
        m_preview = std::make_shared<const GalleryGridLayoutSnapshot>(
            GalleryGridLayoutSnapshot{m_itemIDs.mid(0, count), galleryWaterfallLayout(layoutInput(count))});
    }
    return m_preview;
}

const GalleryItemIndex& GalleryGridScrollView::currentIndexByID() {
    if (!m_currentIndexByID) {
        auto table = std::make_shared<GalleryItemIndex>();
        table->reserve(m_itemIDs.size());
        // Runs backwards because inserting an existing key overwrites it: for [a, b, a] the table
        // ends with a at 0, the first occurrence.
        for (qsizetype i = m_itemIDs.size() - 1; i >= 0; --i) table->insert(m_itemIDs.at(i), i);
        m_currentIndexByID = std::move(table);
    }
    return *m_currentIndexByID;
}

// A content height of 1250 in a viewport of 400 gives the range 0 to 850. Shrinking the range can
// force the value down, which arrives as a scroll and asks for another pass.
void GalleryGridScrollView::updateScrollRange() {
    const int viewportHeight = viewport()->height();
    // The leading cells of a new width do not know the content's height: the range waits for the whole layout.
    if (showsPartialLayout()) return;
    const int contentHeight = footerTop() + footerHeight();
    verticalScrollBar()->setPageStep(viewportHeight);
    verticalScrollBar()->setRange(0, std::max(contentHeight - viewportHeight, 0));
}

void GalleryGridScrollView::updateRenderedItems() {
    const GalleryGridLayoutSnapshot& shown = *m_displayed;
    // The preview and the new width's leading cells are always laid out over the current ids.
    const bool indexesAreCurrent = m_displayed == m_preview || m_displayed == m_widthBridge || storedIDsLeadCurrentIDs();
    const auto [first, last] = shown.layout.visibleRange(m_viewport);
    m_renderedItems.clear();
    for (int i = first; i < last; ++i) {
        const GalleryGridPlacement& placement = shown.layout.placements[i];
        // The layout has one placement per aspect ratio, and there may be more ratios than ids.
        if (placement.index >= shown.itemIDs.size()) continue;
        const QString& id = shown.itemIDs[placement.index];
        int currentIndex = placement.index;
        // Under a stale layout the position and the index part ways: after [a, b, c] becomes [b,
        // c], b keeps its old place but reports index 0. An item no longer listed is skipped and
        // leaves a gap.
        if (!indexesAreCurrent) {
            const auto& current = currentIndexByID();
            const auto found = current.constFind(id);
            if (found == current.cend()) continue;
            currentIndex = int(*found);
        }
        m_renderedItems.push_back(GalleryGridRenderedItem{id, currentIndex, placement});
    }
}

// Keeps one bound controller per drawn id and recycles the rest, so that scrolling makes new ones
// only when no spare is left. A cell whose binding is unchanged is not bound again.
void GalleryGridScrollView::updateControllers() {
    if (!m_makeController) return;
    std::unordered_set<QString> renderedIDs;
    renderedIDs.reserve(m_renderedItems.size());
    for (const auto& item : m_renderedItems) renderedIDs.insert(item.id);
    // Unbound first, so that the cells coming in reuse the controllers of those going out.
    for (auto cell = m_boundCells.begin(); cell != m_boundCells.end();) {
        if (renderedIDs.contains(cell->first)) {
            ++cell;
            continue;
        }
        cell->second.controller->unbind();
        m_spareControllers.push_back(std::move(cell->second.controller));
        cell = m_boundCells.erase(cell);
    }
    for (const auto& item : m_renderedItems) {
        const QSizeF size = item.placement.frame.size();
        GalleryGridCellBinding binding{item.id, item.currentIndex, size, size.width() / size.height(), m_devicePixelRatio,
                                       m_applicationHidden};
        auto [cell, inserted] = m_boundCells.try_emplace(item.id);
        if (inserted) {
            if (m_spareControllers.empty()) {
                cell->second.controller = m_makeController();
            } else {
                cell->second.controller = std::move(m_spareControllers.back());
                m_spareControllers.pop_back();
            }
        } else if (cell->second.binding == binding) {
            continue;
        }
        // Each binding gets a fresh number, which its callback carries. Controllers are reused, so
        // a late call from an earlier binding is recognised by its old number and ignored. Binding
        // and serial are stored before bind(), so a callback made during that call is already
        // accepted.
        const quint64 serial = m_nextBindSerial++;
        cell->second.binding = binding;
        cell->second.serial = serial;
        cell->second.controller->bind(binding, [self = QPointer(this), id = item.id, serial] {
            if (self) self->repaintBoundCell(id, serial);
        });
    }
}

void GalleryGridScrollView::repaintBoundCell(const QString& id, quint64 serial) {
    const auto cell = m_boundCells.find(id);
    if (cell == m_boundCells.end() || cell->second.serial != serial) return;
    repaintItem(id);
}

void GalleryGridScrollView::updateFooterGeometry() {
    if (!m_footer) return;
    // The footer is a real widget and has to be moved as the grid scrolls: with its top at 1025
    // and the view scrolled to 900, it sits at 125.
    m_footer->setGeometry(0, footerTop() - static_cast<int>(m_viewport.top()), viewport()->width(), footerHeight());
}

// Scrolls a newly selected item into view once. While the displayed layout has no place for it,
// nothing is marked as revealed, so a later layout that includes it still brings it in.
void GalleryGridScrollView::revealSelection() {
    std::optional<QRectF> target;
    if (m_viewport.height() > 0 && m_selectedItemID && m_selectedItemID != m_revealedItemID) {
        // Finding the id walks the whole list, so the result is kept for as long as both the
        // selection and the displayed snapshot stay the same. An id that is not found is
        // remembered as -1.
        if (m_revealSearch.id != *m_selectedItemID || m_revealSearch.snapshot != m_displayed) {
            m_revealSearch = RevealSearch{*m_selectedItemID, m_displayed, m_displayed->itemIDs.indexOf(*m_selectedItemID)};
        }
        const auto& placements = m_displayed->layout.placements;
        if (m_revealSearch.index >= 0 && m_revealSearch.index < static_cast<qsizetype>(placements.size())) {
            target = placements[m_revealSearch.index].frame.translated(m_metrics.horizontalInset, m_metrics.topInset);
        }
    }
    if (m_lastRevealTarget && *m_lastRevealTarget == target) return;
    m_lastRevealTarget = target;
    if (!target) return;

    // Marked even when the item is already in full view; otherwise the next scroll by the user
    // would be pulled back to the selection.
    m_revealedItemID = m_selectedItemID;
    const QRectF& visible = m_viewport;
    std::optional<int> scrollTo;
    if (target->top() < visible.top()) {
        scrollTo = static_cast<int>(std::floor(target->top()));
    } else if (target->bottom() > visible.bottom() && visible.height() < target->height()) {
        // Taller than the viewport: its top shows.
        scrollTo = static_cast<int>(std::floor(target->top()));
    } else if (target->bottom() > visible.bottom()) {
        // Scrolls no further than needed for the bottom edge: a bottom of 950.4 in a viewport 400
        // high gives 551. Rounding down to 550 would cut off a fraction of the cell.
        scrollTo = static_cast<int>(std::ceil(target->bottom() - visible.height()));
    }
    if (scrollTo) verticalScrollBar()->setValue(*scrollTo);
}

void GalleryGridScrollView::publishPrefetchRange(Range range) {
    if (range == m_prefetchRange) return;
    m_prefetchRange = range;
    Q_EMIT prefetchRangeChanged(range.first, range.second);
}

// The count is capped at the number of ratios, so asking for 200 items with 150 ratios lays out
// 150.
GalleryGridLayoutInput GalleryGridScrollView::layoutInput(qsizetype count) const {
    // The whole list is shared with the pool's run; only the preview's few items are copied.
    const auto ratios = std::min<std::size_t>(static_cast<std::size_t>(count), m_itemAspectRatios->size());
    auto shared = ratios == m_itemAspectRatios->size()
                      ? m_itemAspectRatios
                      : std::make_shared<const std::vector<double>>(
                            m_itemAspectRatios->begin(), m_itemAspectRatios->begin() + static_cast<std::ptrdiff_t>(ratios));
    return GalleryGridLayoutInput{std::move(shared), m_containerWidth, m_metrics.minimumWidth, m_metrics.maximumWidth,
                                  m_metrics.fallbackAspectRatio, m_metrics.spacing, m_metrics.horizontalInset,
                                  m_metrics.topInset};
}

// Centres the grid with its insets: content 900 wide with insets of 20 makes 940, and in a
// viewport of 1000 the first column starts at 30 + 20 = 50.
double GalleryGridScrollView::gridOriginX(const GalleryGridLayout& layout) const {
    const double gridWidth = layout.contentWidth + 2 * m_metrics.horizontalInset;
    return (viewport()->width() - gridWidth) / 2 + m_metrics.horizontalInset;
}

// A footer whose height depends on its width is asked for the viewport's width. A plain widget
// without a size hint reports -1, which the clamp lifts to its minimum height.
int GalleryGridScrollView::footerHeight() const {
    if (!m_footer) return 0;
    const int width = viewport()->width();
    const int wanted = m_footer->hasHeightForWidth() ? m_footer->heightForWidth(width) : m_footer->sizeHint().height();
    return std::clamp(wanted, m_footer->minimumHeight(), m_footer->maximumHeight());
}

} // namespace glimmerdeck::ui
