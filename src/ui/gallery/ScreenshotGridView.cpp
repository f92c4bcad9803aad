/*
 * Shows one of three pages: a status message, a drop prompt or the scrolling grid. A new list
 * becomes GalleryItems, at once or on the pool, and showItems() hands it to the aspect ratio
 * store, the prefetcher, the keyboard handler and the viewport tracker. The store's revision
 * signal then carries ids and ratios on to the scroll view. Scrolling and layout lead back through
 * updateVisibleCells(), which publishes the cells on screen. Clicks, menus and drags arrive as an
 * id with an index, and screenshotAt() checks that pair against m_assets before it is used.
 */
#include "ui/gallery/ScreenshotGridView.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "core/TaskHandle.h"
#include "ui/actions/ScreenshotDragProvider.h"
#include "ui/gallery/GalleryDropPrompt.h"
#include "ui/gallery/GalleryDropTarget.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotHiddenStatusToggle.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/ScreenshotThumbnailCellMenu.h"
#include "ui/gallery/ScreenshotThumbnailCellPainter.h"
#include "ui/gallery/ScreenshotThumbnailMenuButtonFade.h"
#include "ui/images/DetailImageCoordinator.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/naming/ScreenshotNamingAvailabilityView.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace glimmerdeck::ui {

namespace {

// Plain digits without group separators: 1234 stays "1234" in whichever toggle text it is put
// into.
QString gridViewCount(qsizetype count) { return QString::number(count); }

// The scroll view's cells that are at least partly inside its viewport.
QSet<QString> gridViewCellsOnScreen(const GalleryGridScrollView& view) {
    const QRectF area(QPointF(0, 0), QSizeF(view.viewport()->size()));
    QSet<QString> ids;
    for (const GalleryGridRenderedItem& item : view.renderedItems()) {
        // The part of the cell inside the viewport. A cell that merely touches the edge has none:
        // a frame from y = -200 to 0 is left out, one that reaches down to 1 counts.
        const QRectF shown = view.cellFrame(item).intersected(area);
        if (shown.width() > 0 && shown.height() > 0) ids.insert(item.id);
    }
    return ids;
}

QToolButton* gridViewFooterToggle(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    // Palette references keep the button right in a dark palette.
    button->setStyleSheet(QStringLiteral("QToolButton { background: palette(window); color: palette(placeholder-text);"
                                         " border: 1px solid palette(mid); border-radius: 8px; padding: 8px 16px; }"
                                         "QToolButton:hover { background: palette(button); }"));
    return button;
}

} // namespace

// The later initializers read the m_dependencies member, not the parameter, which has been moved
// from by then. Members are initialized in the order of their declaration, so m_dependencies has
// to stay declared before those that use it, and m_clock before m_aspectRatios and m_prefetcher.
ScreenshotGridView::ScreenshotGridView(Dependencies dependencies, Actions actions, QWidget* parent)
    : QWidget(parent),
      m_dependencies(std::move(dependencies)),
      m_actions(std::move(actions)),
      m_clock(m_dependencies.clock ? m_dependencies.clock : Clock::system()),
      m_aspectRatios(m_clock),
      m_tracker(m_dependencies.screenshotFor),
      m_prefetcher(GalleryThumbnailPrefetcher::Dependencies{
          .thumbnails = m_dependencies.thumbnails,
          .load = m_dependencies.prefetchLoad,
          .clock = m_clock,
          .backingScale = [this] { return devicePixelRatioF(); },
          .loadsThumbnailImages = m_dependencies.loadsThumbnailImages,
      }),
      m_keyboard(*m_dependencies.selection, [this](const library::ScreenshotSource& screenshot) {
          if (m_actions.open) m_actions.open(screenshot);
      }) {
    Q_ASSERT(m_dependencies.selection);
    setMinimumHeight(minimumGridHeight);

    // Reduced motion is asked for through the callback rather than stored; without a pulse, motion
    // counts as not reduced.
    m_menuButtonFade = new ScreenshotThumbnailMenuButtonFade(
        m_clock, [pulse = m_dependencies.pulse] { return pulse && pulse->reducesMotion(); }, this);
    // When the toggle reports a status, m_hiddenIDs is changed here first, so the repaint already
    // draws the new state and does not wait for the owner to call setHiddenResults(). The owner is
    // told last.
    m_hiddenToggleStore = std::make_unique<ScreenshotHiddenStatusToggle>(
        m_dependencies.hiddenAssets, [this](const QString& assetID, bool hidden) {
            if (hidden) {
                m_hiddenIDs.insert(assetID);
            } else {
                m_hiddenIDs.remove(assetID);
            }
            m_scrollView->viewport()->update();
            if (m_actions.hiddenStatusChanged) m_actions.hiddenStatusChanged(assetID, hidden);
        });

    GalleryGridScrollView::Dependencies grid;
    grid.painter = m_dependencies.painter;
    // A painter passed in is used as it is. The default one holds no state of the grid: its
    // callbacks read the selection, the hidden ids and the list when called, so after a change of
    // those a repaint is enough and the painter is never rebuilt.
    if (!grid.painter) {
        ScreenshotThumbnailCellPainter::Dependencies cells;
        cells.isSelected = [this](const QString& id) { return m_dependencies.selection->selectedItems().contains(id); };
        cells.isHidden = [this](const QString& id) { return m_hiddenIDs.contains(id); };
        cells.menuButtonOpacity = [this](const QString& id) { return m_menuButtonFade->opacity(id); };
        cells.screenshotFor = [this](const QString& id) { return cellScreenshot(id); };
        cells.itemCount = [this] { return int(m_assets.size()); };
        if (!m_dependencies.photosLibraryName.isEmpty()) cells.photosLibraryName = m_dependencies.photosLibraryName;
        grid.painter = std::make_shared<const ScreenshotThumbnailCellPainter>(std::move(cells));
    }
    // Makes a controller for the scroll view, which receives the ownership. m_controllers only
    // remembers them, so that setThumbnailRefreshVersion() and screenshotTableChanged() can reach
    // cells the scroll view would not bind again.
    grid.makeController = [this]() -> std::unique_ptr<GalleryGridCellController> {
        ScreenshotThumbnailLoader::Dependencies loading{
            .thumbnails = m_dependencies.thumbnails,
            .load = m_dependencies.load,
            .clock = m_clock,
            .launchTiming = m_dependencies.launchTiming};
        // The screenshot and the refresh version are passed as callbacks, so a controller sees
        // their current values whenever it asks. An aspect ratio it reports goes to the store,
        // whose layoutRevisionChanged handler below passes new ratios on to the scroll view.
        auto controller = std::make_unique<ScreenshotThumbnailCellController>(
            std::move(loading), [this](const QString& id) { return cellScreenshot(id); }, [this] { return m_thumbnailRefreshVersion; },
            m_dependencies.pulse, [this](const library::ScreenshotSource& screenshot, int currentIndex, double ratio) {
                m_aspectRatios.recordCustomAspectRatio(screenshot, ratio, currentIndex);
            });
        m_controllers.push_back(controller.get());
        return controller;
    };
    m_scrollView = new GalleryGridScrollView(std::move(grid));
    // The prefetcher starts with the same window, positions 8 up to but not including 32, so the
    // two agree until the first prefetchRangeChanged.
    m_scrollView->setPrefetchRange(
        {GalleryThumbnailPrefetcher::initialRangeLowerBound, GalleryThumbnailPrefetcher::initialRangeUpperBound});

    m_footer = new QWidget;
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(0, 0, 0, 12);
    footerRow->setSpacing(6);
    footerRow->addStretch();
    m_duplicateToggle = gridViewFooterToggle(m_footer);
    m_hiddenToggle = gridViewFooterToggle(m_footer);
    footerRow->addWidget(m_duplicateToggle);
    footerRow->addWidget(m_hiddenToggle);
    footerRow->addStretch();
    connect(m_duplicateToggle, &QToolButton::clicked, this, [this] {
        if (m_actions.toggleDuplicateResults) m_actions.toggleDuplicateResults();
    });
    connect(m_hiddenToggle, &QToolButton::clicked, this, [this] {
        if (m_actions.toggleHiddenResults) m_actions.toggleHiddenResults();
    });
    m_scrollView->setFooter(m_footer);

    m_messagePage = new QWidget;
    auto* message = new QVBoxLayout(m_messagePage);
    message->setSpacing(12);
    message->addStretch();
    m_messageProgress = new QProgressBar;
    m_messageProgress->setRange(0, 0); // indeterminate
    m_messageProgress->setTextVisible(false);
    m_messageProgress->setFixedWidth(160);
    m_messageProgress->setAccessibleName(tr("Loading"));
    message->addWidget(m_messageProgress, 0, Qt::AlignHCenter);
    m_messageTitle = new QLabel;
    QFont titleFont = m_messageTitle->font();
    // Scales with the user's font instead of fixing a size: a 13 pt label font gives an 18 pt
    // title, a 10 pt one about 13.8 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 18.0 / 13.0);
    titleFont.setWeight(QFont::DemiBold);
    m_messageTitle->setFont(titleFont);
    m_messageTitle->setAlignment(Qt::AlignCenter);
    m_messageTitle->setWordWrap(true);
    message->addWidget(m_messageTitle);
    m_messageSubtitle = new QLabel;
    m_messageSubtitle->setAlignment(Qt::AlignCenter);
    m_messageSubtitle->setWordWrap(true);
    m_messageSubtitle->setForegroundRole(QPalette::PlaceholderText);
    message->addWidget(m_messageSubtitle);
    message->addStretch();

    m_dropPrompt = new GalleryDropPrompt(m_clock);
    // Read once, at construction, unlike the menu button fade above, which asks through its
    // callback.
    if (m_dependencies.pulse) m_dropPrompt->setReducesMotion(m_dependencies.pulse->reducesMotion());
    m_stack = new QStackedWidget;
    // The stack takes ownership of its pages and makes the first one added current, so the message
    // page shows until updateFace() chooses.
    m_stack->addWidget(m_messagePage);
    m_stack->addWidget(m_dropPrompt);
    m_stack->addWidget(m_scrollView);
    m_dropTarget = new GalleryDropTarget(this);
    m_dropTarget->install(this);
    // The prompt learns its targeted state before updateFace() may bring it to the front. With
    // screenshots in the list the grid stays in front, and only the prompt's state changes.
    connect(m_dropTarget, &GalleryDropTarget::isDropTargetedChanged, this, [this](bool targeted) {
        m_dropPrompt->setTargeted(targeted);
        updateFace();
    });
    connect(m_dropTarget, &GalleryDropTarget::filesDropped, this, [this](const QList<QUrl>& urls) {
        if (m_actions.filesDropped) m_actions.filesDropped(urls);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // The one path by which a new layout reaches the scroll view: ids, ratios, revision and index
    // are read from the store together, so they belong to one state. Other cells may be on screen
    // afterwards, hence the second call.
    connect(&m_aspectRatios, &GalleryAspectRatioStore::layoutRevisionChanged, this, [this](qint64 revision) {
        m_scrollView->setItems(m_aspectRatios.itemIDs(), m_aspectRatios.sharedAspectRatios(), revision,
                               m_aspectRatios.itemIndex());
        updateVisibleCells();
    });
    connect(m_scrollView, &GalleryGridScrollView::prefetchRangeChanged, this,
            [this](int first, int last) { m_prefetcher.setPrefetchRange(first, last); });
    connect(m_scrollView, &GalleryGridScrollView::itemClicked, this, &ScreenshotGridView::handleItemClicked);
    connect(m_scrollView, &GalleryGridScrollView::itemMenuRequested, this, &ScreenshotGridView::showCellMenu);
    connect(m_scrollView, &GalleryGridScrollView::itemDragStarted, this, &ScreenshotGridView::startDrag);
    m_menuButtonFade->follow(*m_scrollView);
    // Key presses go to the scroll view, which holds the focus, so they are caught there by
    // eventFilter().
    m_scrollView->installEventFilter(this);
    // Cells come into view both by a new layout and by scrolling, so both signals lead to the same
    // check.
    connect(m_scrollView, &GalleryGridScrollView::layoutStored, this, &ScreenshotGridView::updateVisibleCells);
    connect(m_scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScreenshotGridView::updateVisibleCells);
    connect(m_dependencies.selection, &SelectionViewModel::selectedItemsChanged, this,
            &ScreenshotGridView::updateSelectionRing);

    // Has to come after all widgets exist: it sets up both toggles and the footer's height, and
    // gives the scroll view the store's items for the first time.
    updateFooter();
    updateFace();
}

ScreenshotGridView::~ScreenshotGridView() {
    // Cancelling does not need the pool work to stop. If the coroutine resumes later, it finds the
    // token cancelled and drops its items without touching the view.
    if (m_itemsTask) m_itemsTask->cancel();
    stopPublishingVisibleCells();
}

void ScreenshotGridView::setAssets(library::ScreenshotSourceSet assets) {
    // A small list is shown before this call returns. The large list being made and the one
    // waiting are both given up first, or the older one would replace this list when it is done.
    if (assets.size() < itemsMadeOnPoolFrom) {
        if (m_itemsTask) m_itemsTask->cancel();
        m_itemsTask.reset();
        releaseOnPool(std::exchange(m_itemsFor, library::ScreenshotSourceSet()),
                      std::exchange(m_nextItemsFor, std::nullopt));
        showItems(GalleryItems::make(std::move(assets), m_aspectRatios.itemIDs(), GalleryItems::Positions::whenNeeded));
        return;
    }
    // One list is made at a time and then shown, so that lists coming faster than they are made still
    // reach the grid; of those set meanwhile, the last is made next.
    if (m_itemsTask) {
        // Decides what follows the list in work. While A is being made, B and then C are set: B is
        // dropped, A is shown, then C is made. If A itself is set again, the waiting list is
        // dropped, as A is now the latest. Setting C a second time changes nothing.
        if (assets.isSharedWith(m_itemsFor)) {
            releaseOnPool(std::exchange(m_nextItemsFor, std::nullopt));
        } else if (!m_nextItemsFor || !assets.isSharedWith(*m_nextItemsFor)) {
            releaseOnPool(std::exchange(m_nextItemsFor, std::move(assets)));
        }
        return;
    }
    makeItems(std::move(assets));
}

// Builds the items for one large list on the pool, shows them, then goes on with the waiting list.
// Call it only when no other making is running, since it overwrites m_itemsFor and m_itemsTask;
// setAssets() compares new lists with m_itemsFor.
void ScreenshotGridView::makeItems(library::ScreenshotSourceSet assets) {
    m_itemsFor = assets;
    // Compared with the ids shown now: applied while they still are, the items need no pass here.
    m_itemsTask = TaskHandle::start([self = QPointer<ScreenshotGridView>(this), assets = std::move(assets),
                                     shown = m_aspectRatios.itemIDs()](CancellationToken token) -> QCoro::Task<> {
        auto making = runOn(Executor::pool(), [assets, shown] { return GalleryItems::make(assets, shown); });
        GalleryItems items = co_await std::move(making);
        // The view may have been destroyed, or a small list set, while the pool was at work.
        // Members may be touched only after this test, and the unused items are released off this
        // thread because they may be large.
        if (token.isCancelled() || !self) {
            releaseOnPool(std::move(items));
            co_return;
        }
        // Cleared before the items are shown, so a setAssets() call made during showItems() does
        // not queue behind a task that is already finished.
        self->m_itemsTask.reset();
        releaseOnPool(std::exchange(self->m_itemsFor, library::ScreenshotSourceSet()));
        self->showItems(std::move(items));
        // The waiting list is taken out before the next making starts, so it is made once and the
        // slot is free for a newer one.
        if (auto next = std::exchange(self->m_nextItemsFor, std::nullopt)) self->makeItems(std::move(*next));
    });
}

void ScreenshotGridView::showItems(GalleryItems items) {
    // The list replaced may be a large one's last copy.
    releaseOnPool(std::exchange(m_assets, items.assets));
    // m_assets is replaced before this call because the store's positions serve as indexes into it
    // in cellScreenshot(), and the store's signal may make cells ask at once. With the order
    // reversed, a new position could name a screenshot of the old list.
    m_aspectRatios.setItems(std::move(items));
    m_prefetcher.setAssets(m_assets);
    m_keyboard.setAssets(m_assets);
    // Comes after the store, whose signal may already have set new visible ids. The tracker keeps
    // ids its old list lacks, and this call publishes them by their place in the new list.
    m_tracker.updateAssets(m_assets, m_dependencies.detailImages);
    updateFace();
    updateSelectionRing();
}

void ScreenshotGridView::setSearchText(const QString& searchText) {
    if (searchText == m_searchText) return;
    m_searchText = searchText;
    updateFace();
}

void ScreenshotGridView::setStatusFlags(const StatusFlags& flags) {
    if (flags == m_flags) return;
    m_flags = flags;
    // Only the pause flag concerns the prefetcher; the other flags choose the message in
    // updateFace().
    m_prefetcher.setPaused(flags.isThumbnailPrefetchPaused);
    updateFace();
}

void ScreenshotGridView::setThumbnailRefreshVersion(qint64 version) {
    if (version == m_thumbnailRefreshVersion) return;
    // Stored before the controllers are told, since they read the version back through their
    // callback.
    m_thumbnailRefreshVersion = version;
    // The scroll view binds a cell again only when what it shows changes, so the cells hear of it here.
    for (ScreenshotThumbnailCellController* controller : m_controllers) controller->refreshVersionChanged();
}

void ScreenshotGridView::setRenameApplying(bool applying) {
    // Kept as well as passed on: a menu that is open changes at once, and one opened later starts
    // from this value in showCellMenu().
    m_renameApplying = applying;
    if (m_cellMenu) m_cellMenu->setRenameApplying(applying);
}

void ScreenshotGridView::setHiddenResults(qsizetype count, const QSet<QString>& hiddenIDs, bool shown) {
    // Ids and counts are compared apart because they affect different things. If one hidden id
    // replaces another, the count stays the same: the cells are repainted, but the footer is left
    // alone.
    if (hiddenIDs != m_hiddenIDs) {
        m_hiddenIDs = hiddenIDs;
        m_scrollView->viewport()->update();
    }
    if (count == m_hiddenCount && shown == m_showsHidden) return;
    m_hiddenCount = count;
    m_showsHidden = shown;
    updateFooter();
}

void ScreenshotGridView::setDuplicateResults(qsizetype count, bool shown) {
    // Worth the test, as updateFooter() also sends the items to the scroll view again.
    if (count == m_duplicateCount && shown == m_showsDuplicates) return;
    m_duplicateCount = count;
    m_showsDuplicates = shown;
    updateFooter();
}

void ScreenshotGridView::setKeyboardEnabled(bool enabled) {
    m_keyboard.setEnabled(enabled);
    // Tried again here because the request may have come while the keyboard was disabled;
    // showEvent() and updateFace() repeat it for a view that was not showing the grid.
    m_keyboard.applyFocusRequest(*m_scrollView);
}

void ScreenshotGridView::setKeyboardFocusRequest(int request) {
    m_keyboard.setFocusRequest(request);
    m_keyboard.applyFocusRequest(*m_scrollView);
}

bool ScreenshotGridView::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a handled key from the scroll view, which would otherwise act on it
    // too. Keys the handler refuses go on to it as usual.
    if (watched == m_scrollView && event->type() == QEvent::KeyPress &&
        m_keyboard.handleKeyPress(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenshotGridView::screenshotTableChanged() {
    for (ScreenshotThumbnailCellController* controller : m_controllers) controller->screenshotTableChanged();
}

// The first matching case wins: a search beats a refinement filter, and a filter beats a pending
// sync. Within a search, pending beats incomplete. The third value of each result turns the
// progress bar on.
ScreenshotGridView::StatusMessage ScreenshotGridView::statusMessage(const QString& searchText, const StatusFlags& flags) {
    // Blanks around the text do not count: "  cat " is quoted as "cat", and a text of blanks alone
    // is treated as no search.
    const QString query = searchText.trimmed();
    if (!query.isEmpty()) {
        if (flags.isSearchPending) return {tr("Searching screenshots…"), tr("Looking through your library."), true};
        if (flags.searchResultsMayBeIncomplete) {
            return {tr("Improving Search…"), tr("More results for '%1' may appear as setup finishes").arg(query), true};
        }
        return {tr("No screenshots found for \"%1\"").arg(query), tr("Try a different word, app, or phrase."), false};
    }
    if (flags.hasActiveRefinementFilter) {
        return {tr("No Screenshots Match Current Filters"), tr("Try clearing one of the active filters"), false};
    }
    if (flags.isContentSyncPending) return {tr("Loading Screenshots…"), tr("Finishing startup sync"), true};
    return {tr("No Screenshots Yet"), tr("Drag screenshots or folders here to get started"), false};
}

QString ScreenshotGridView::duplicateToggleText(qsizetype count, bool shown) {
    return (shown ? tr("Hide %1 duplicate screenshots") : tr("Show %1 duplicate screenshots")).arg(gridViewCount(count));
}

QString ScreenshotGridView::hiddenToggleText(qsizetype count, bool shown) {
    return (shown ? tr("Hide (%1) hidden results") : tr("Show (%1) hidden results")).arg(gridViewCount(count));
}

// Leaves out the brackets of the visible text: for 12 results the button shows "Show (12) hidden
// results" and is announced as "Show 12 hidden results".
QString ScreenshotGridView::hiddenToggleAccessibleName(qsizetype count, bool shown) {
    return (shown ? tr("Hide %1 hidden results") : tr("Show %1 hidden results")).arg(gridViewCount(count));
}

bool ScreenshotGridView::isShowingGrid() const { return m_stack->currentWidget() == m_scrollView; }

bool ScreenshotGridView::isShowingDropPrompt() const { return m_stack->currentWidget() == m_dropPrompt; }

void ScreenshotGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_prefetcher.setActive(true);
    m_keyboard.applyFocusRequest(*m_scrollView);
    if (m_actions.refreshHiddenAssetIDs) m_actions.refreshHiddenAssetIDs();
    // hideEvent() emptied the visible set, so the cells on screen have to be published again even
    // if nothing has scrolled since.
    updateVisibleCells();
}

void ScreenshotGridView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_prefetcher.setActive(false);
    stopPublishingVisibleCells();
}

// Brings the message up to date and then picks the page. The message is set even while another
// page is in front, so it is right when its turn comes.
void ScreenshotGridView::updateFace() {
    m_shownMessage = statusMessage(m_searchText, m_flags);
    m_messageProgress->setVisible(m_shownMessage.showsProgress);
    m_messageTitle->setText(m_shownMessage.title);
    m_messageSubtitle->setText(m_shownMessage.subtitle.value_or(QString()));
    m_messageSubtitle->setVisible(m_shownMessage.subtitle.has_value());
    m_messagePage->setAccessibleName(m_shownMessage.title);
    // Screenshots come first, then a drag over the view, then the message: a drag over a filled
    // grid does not hide it. The casts give the branches of the conditional one common type.
    QWidget* face = !m_assets.isEmpty()               ? static_cast<QWidget*>(m_scrollView)
                    : m_dropTarget->isDropTargeted() ? static_cast<QWidget*>(m_dropPrompt)
                                                     : m_messagePage;
    if (m_stack->currentWidget() == face) return;
    m_stack->setCurrentWidget(face);
    // A focus request made while a message stood in for the grid is carried out once the grid shows.
    if (face == m_scrollView) m_keyboard.applyFocusRequest(*m_scrollView);
}

void ScreenshotGridView::updateFooter() {
    m_duplicateToggle->setVisible(m_duplicateCount >= 1);
    m_duplicateToggle->setText(duplicateToggleText(m_duplicateCount, m_showsDuplicates));
    m_duplicateToggle->setAccessibleName(m_duplicateToggle->text());
    m_duplicateToggle->setIcon(QIcon::fromTheme(m_showsDuplicates ? QStringLiteral("edit-copy-symbolic")
                                                                  : QStringLiteral("edit-copy")));
    m_hiddenToggle->setVisible(m_hiddenCount >= 1);
    m_hiddenToggle->setText(hiddenToggleText(m_hiddenCount, m_showsHidden));
    m_hiddenToggle->setAccessibleName(hiddenToggleAccessibleName(m_hiddenCount, m_showsHidden));
    m_hiddenToggle->setIcon(QIcon::fromTheme(m_showsHidden ? QStringLiteral("view-hidden") : QStringLiteral("view-visible")));
    // With no toggle the footer takes no height; the scroll view reads it when it places the items.
    const bool shown = m_duplicateCount >= 1 || m_hiddenCount >= 1;
    // Hiding the buttons is not enough, since the row's bottom margin of 12 would still take up
    // space.
    m_footer->setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
    // The ids, ratios and revision are the store's current ones; they are sent again because the
    // footer around them may have changed.
    m_scrollView->setItems(m_aspectRatios.itemIDs(), m_aspectRatios.sharedAspectRatios(), m_aspectRatios.layoutRevision(),
                           m_aspectRatios.itemIndex());
}

// Brings the scroll view and the painted rings in line with the selection. The scroll view is
// given a selected item only when exactly one is selected; with none or several it gets nullopt.
void ScreenshotGridView::updateSelectionRing() {
    const QSet<QString>& selected = m_dependencies.selection->selectedItems();
    m_scrollView->setSelectedItemID(selected.size() == 1 ? std::optional(*selected.cbegin()) : std::nullopt);
    // Only the cells whose ring came or went are painted again.
    const QSet<QString> changed = (selected - m_ringedIDs) + (m_ringedIDs - selected);
    // With {A, B} ringed and {B, C} selected, A and C are repainted and B is not. If more ids
    // changed than cells are rendered, as when 5000 are selected with 40 rendered, one repaint of
    // the viewport replaces the loop.
    if (changed.size() > qsizetype(m_scrollView->renderedItems().size())) {
        m_scrollView->viewport()->update();
    } else {
        for (const QString& id : changed) m_scrollView->repaintItem(id);
    }
    // Remembered last, as the base for the next comparison.
    m_ringedIDs = selected;
}

void ScreenshotGridView::updateVisibleCells() {
    // Nothing is published while the view is hidden or another page stands in front of the grid.
    if (!isVisible() || !isShowingGrid()) return;
    QSet<QString> onScreen = gridViewCellsOnScreen(*m_scrollView);
    // Runs on each scroll step, so an unchanged set ends here and the coordinator is not called.
    if (onScreen == m_tracker.visibleAssetIDs()) return;
    m_tracker.setVisibleAssetIDs(std::move(onScreen), m_dependencies.detailImages);
}

// Returns a screenshot only if index and id agree. The pointer leads into m_assets and holds only
// until the list is replaced, so whatever is kept longer must be copied.
const library::ScreenshotSource* ScreenshotGridView::screenshotAt(const QString& itemID, int currentIndex) const {
    if (currentIndex < 0 || std::size_t(currentIndex) >= m_assets.size()) return nullptr;
    const library::ScreenshotSource& screenshot = m_assets[std::size_t(currentIndex)];
    // A layout that lags behind a changed list names another screenshot at this index.
    return screenshot.id() == itemID ? &screenshot : nullptr;
}

// A cell shows the library's screenshot for its id; one the table does not hold yet (the first page a
// launch shows before the library has loaded) shows the screenshot of the list itself.
std::optional<library::ScreenshotSource> ScreenshotGridView::cellScreenshot(const QString& itemID) {
    // Asked first on each call, so a screenshot that changed in the table reaches the cell without
    // a new list.
    if (auto listed = m_dependencies.screenshotFor(itemID)) return listed;
    // The items' positions are those of m_assets: both come from one list.
    const qsizetype at = m_aspectRatios.positionOf(itemID);
    if (at < 0) return std::nullopt;
    return m_assets[std::size_t(at)];
}

void ScreenshotGridView::handleItemClicked(const QString& itemID, int currentIndex, Qt::KeyboardModifiers modifiers) {
    const library::ScreenshotSource* screenshot = screenshotAt(itemID, currentIndex);
    if (!screenshot) return;
    // The selection has the first say: when it takes the click, nothing is opened.
    if (m_dependencies.selection->handleClick(*screenshot, currentIndex, m_assets, modifiers)) return;
    if (m_actions.open) m_actions.open(*screenshot);
}

void ScreenshotGridView::showCellMenu(const QString& itemID, int currentIndex, const QPoint& globalPosition) {
    const library::ScreenshotSource* found = screenshotAt(itemID, currentIndex);
    if (!found) return;
    // Copied because the menu stays open after this function returns, and the list may be replaced
    // meanwhile.
    const library::ScreenshotSource screenshot = *found;
    // Ties an action to the screenshot. A missing action gives an empty function, not a wrapper
    // that would call nothing, so the menu can see that the action is absent.
    const auto bound = [](const ScreenshotAction& action, const library::ScreenshotSource& target) -> std::function<void()> {
        if (!action) return {};
        return [action, target] { action(target); };
    };
    ScreenshotThumbnailCellMenu::State state;
    state.isFile = screenshot.customAsset() != nullptr;
    state.isHidden = m_hiddenIDs.contains(itemID);
    state.namingAvailability = ScreenshotNamingAvailability::deviceNotEligible;
    state.canRename = bool(m_actions.rename);
    state.renameApplying = m_renameApplying;
    ScreenshotThumbnailCellMenu::Actions actions;
    actions.open = [this, screenshot] {
        if (m_actions.open) m_actions.open(screenshot);
    };
    actions.copyText = bound(m_actions.copyText, screenshot);
    actions.share = bound(m_actions.share, screenshot);
    actions.revealInFolder = bound(m_actions.reveal, screenshot);
    actions.deleteScreenshot = bound(m_actions.remove, screenshot);
    actions.rename = bound(m_actions.rename, screenshot);
    if (m_dependencies.hiddenAssets.setHidden) {
        // Passes on the status the menu was opened with, so the toggle starts from what the user
        // saw even if m_hiddenIDs has changed since.
        actions.toggleHidden = [this, itemID, shownHidden = state.isHidden] { m_hiddenToggleStore->toggle(itemID, shownHidden); };
    }
    auto* menu = new ScreenshotThumbnailCellMenu(state, std::move(actions), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_cellMenu = menu;
    menu->popup(globalPosition);
}

void ScreenshotGridView::startDrag(const QString& itemID, int currentIndex) {
    const library::ScreenshotSource* pressed = screenshotAt(itemID, currentIndex);
    if (!pressed || !m_dependencies.drags) return;
    // A selected cell drags the whole selection, in display order; any other cell itself alone.
    QList<library::ScreenshotSource> dragged;
    const QSet<QString>& selected = m_dependencies.selection->selectedItems();
    if (selected.contains(itemID)) {
        // Walks the list rather than the set to get display order: with A, B, C, D listed and {D,
        // B} selected, a drag from D carries B, D. Selected ids that are not listed are left out.
        for (const library::ScreenshotSource& screenshot : m_assets) {
            if (selected.contains(screenshot.id())) dragged.append(screenshot);
        }
    } else {
        dragged.append(*pressed);
    }
    QPixmap thumbnail;
    if (m_dependencies.thumbnails.cachedImage) {
        // Only an image already in the cache is used, that of the pressed cell even when several
        // are dragged; without one the drag starts with a null pixmap.
        if (const auto image = m_dependencies.thumbnails.cachedImage(*pressed, std::nullopt)) thumbnail = QPixmap::fromImage(*image);
    }
    m_dependencies.drags->startDrag(m_scrollView->viewport(), dragged, thumbnail);
}

// Ends publishing when the view is hidden or destroyed, and drops a refresh the store still has
// pending.
void ScreenshotGridView::stopPublishingVisibleCells() {
    m_aspectRatios.cancelPendingRefresh();
    if (m_tracker.visibleAssetIDs().isEmpty() && !m_dependencies.detailImages) return;
    // The set is emptied without a coordinator and the coordinator is told separately below, so it
    // gets the empty list once, and gets it even if the set was empty already.
    m_tracker.setVisibleAssetIDs({}, nullptr);
    if (m_dependencies.detailImages) m_dependencies.detailImages->updateVisibleAssets({}, GalleryViewportTracker::detailTargetSize);
}

} // namespace glimmerdeck::ui
