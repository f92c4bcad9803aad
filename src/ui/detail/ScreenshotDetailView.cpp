/*
 * Builds the detail panel around one loader and keeps its widgets in step with it. The constructor
 * creates the loader first, then the widgets, then connects the loader's signals: they run
 * refresh(), which reads the loader's state again and pushes it into the image, action bar, pill
 * and inspector. A change of the displayed screenshot also cancels the running loads and starts
 * new ones. Browsing therefore only hands the loader a new screenshot, and the rest follows from
 * its signals. Tasks hold the view through a QPointer and carry a cancellation token, because the
 * view can close or move on while they wait.
 */
#include "ui/detail/ScreenshotDetailView.h"

#include "core/AsyncKit.h"
#include "ui/detail/DetailImageSection.h"
#include "ui/detail/DetailInfoRows.h"
#include "ui/detail/RelatedThumbnailView.h"
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/detail/SourceURLPill.h"
#include "ui/gallery/GalleryKeyboardNavigation.h"
#include "ui/images/ScreenshotMetadataAspectRatio.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

namespace {

// Returned without a parent; the layout it is added to gives it one, and with it an owner.
QFrame* detailViewDivider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Resolution of the inspector's ids for the loader, holding the view weakly.
QCoro::Task<std::optional<library::ScreenshotSource>> detailViewResolve(QPointer<ScreenshotDetailView> view,
                                                                        QString assetID) {
    // The loader may ask for an id after the panel closed; the answer is then "not found" instead
    // of a call on a dead view.
    if (!view) co_return std::nullopt;
    auto resolving = view->resolveRelatedAsset(std::move(assetID));
    co_return co_await std::move(resolving);
}

} // namespace

ScreenshotDetailView::ScreenshotDetailView(library::ScreenshotSource asset, std::optional<QImage> preloadedImage,
                                           Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_asset(std::move(asset)),
      m_preloadedImage(std::move(preloadedImage)) {
    std::optional<ScreenshotDetailLoader::PreloadedImage> preloaded;
    // A null image counts as no preloaded image for the loader, so it is never handed a picture
    // without pixels or the release callback that goes with it.
    if (m_preloadedImage && !m_preloadedImage->isNull()) {
        preloaded = ScreenshotDetailLoader::PreloadedImage{*m_preloadedImage, m_dependencies.onReleasePreloadedImage};
    }
    m_loader = std::make_unique<ScreenshotDetailLoader>(m_dependencies.views.detailLoader, m_asset, std::move(preloaded));

    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    DetailActionButtonsView::Dependencies bar;
    bar.toggleHidden = [this] { requestHiddenToggle(); };
    bar.close = [this] { closeSheet(); };
    // Copy and delete stay unset when the presenter gave no callback. The screenshot is looked up
    // at the click, so after a move they act on the one now shown, not on the one the panel opened
    // with.
    if (m_dependencies.onCopyText) bar.copyText = [this] { m_dependencies.onCopyText(displayedScreenshot()); };
    if (m_dependencies.onDelete) bar.deleteScreenshot = [this] { m_dependencies.onDelete(displayedScreenshot()); };
    bar.share = m_dependencies.share;
    bar.photosFile = m_dependencies.photosFile;
    bar.inspector = true;
    m_actionBar = new DetailActionButtonsView(std::move(bar));
    connect(m_actionBar, &DetailActionButtonsView::inspectorTabChanged, this,
            [this](std::optional<DetailInspectorTab> tab) {
                // The signal goes out from here and not from setInspectorTab(), so a presenter
                // that sets the tab itself gets no echo.
                setInspectorTab(tab);
                Q_EMIT inspectorTabChanged(tab);
            });

    m_imageSection = new DetailImageSection;
    m_imageSection->setPulse(m_dependencies.pulse);
    auto* shadow = new QGraphicsDropShadowEffect(m_imageSection);
    // Ten percent black: 0.1 * 255 is 25.5, cut to an alpha of 25.
    shadow->setColor(QColor(0, 0, 0, int(0.1 * 255)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    m_imageSection->setGraphicsEffect(shadow);
    m_sourcePill = new SourceURLPill;
    m_sourcePill->setPulse(m_dependencies.pulse);
    if (m_dependencies.views.workspace.open) m_sourcePill->setOpener(m_dependencies.views.workspace.open);

    m_imageColumn = new QWidget;
    auto* column = new QVBoxLayout(m_imageColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* imageBox = new QVBoxLayout;
    imageBox->setContentsMargins(24, 12, 24, 12);
    imageBox->addWidget(m_imageSection);
    // The stretch of 1 gives the image all spare height; the pill row below keeps its natural one.
    column->addLayout(imageBox, 1);
    auto* pillBox = new QHBoxLayout;
    pillBox->setContentsMargins(24, 0, 24, 12);
    pillBox->addStretch(1);
    pillBox->addWidget(m_sourcePill);
    pillBox->addStretch(1);
    column->addLayout(pillBox);

    DetailInspector::Dependencies inspector;
    inspector.thumbnails = m_dependencies.views.detailLoader.thumbnails;
    // Captures copies of the dependencies instead of the view, so making a tile never reaches back
    // into this object.
    inspector.makeTile = [drags = m_dependencies.drags, pulse = m_dependencies.pulse, clock = m_dependencies.clock,
                          photosLibraryName = m_dependencies.photosLibraryName](const DetailInspector::Tile& tile,
                                                                                 QWidget* parent) -> QWidget* {
        RelatedThumbnailView::Dependencies tiles;
        tiles.photosLibraryName = photosLibraryName;
        tiles.loader.thumbnails = tile.thumbnailDependencies;
        tiles.loader.clock = clock;
        tiles.drags = drags;
        tiles.pulse = pulse;
        auto* view = new RelatedThumbnailView(std::move(tiles), tile.size, parent);
        view->setAsset(tile.asset, tile.accessibilityPosition, tile.accessibilityTotalCount);
        // The tile is its own connection context: the chosen callback is dropped together with the
        // tile.
        connect(view, &RelatedThumbnailView::tapped, view, tile.choose);
        return view;
    };
    inspector.pulse = m_dependencies.pulse;
    m_inspector = new DetailInspector(std::move(inspector));
    m_inspector->setFixedWidth(DetailInspector::columnWidth);
    connect(m_inspector, &DetailInspector::relatedChosen, this, &ScreenshotDetailView::navigateToRelated);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_imageColumn, 1);
    m_sideDivider = detailViewDivider(Qt::Vertical);
    row->addWidget(m_sideDivider);
    row->addWidget(m_inspector);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_actionBar);
    m_topDivider = detailViewDivider(Qt::Horizontal);
    outer->addWidget(m_topDivider);
    outer->addLayout(row, 1);

    ScreenshotDetailLoader& loader = *m_loader;
    // One loop can connect these signals only while they share a signature, since the braced list
    // needs a single pointer type. A signal with another parameter list has to be connected
    // separately.
    for (auto changed : {&ScreenshotDetailLoader::imageChanged, &ScreenshotDetailLoader::imageAssetIDChanged,
                         &ScreenshotDetailLoader::capturedWindowInfoChanged, &ScreenshotDetailLoader::isHiddenChanged,
                         &ScreenshotDetailLoader::didFailToLoadImageChanged, &ScreenshotDetailLoader::relatedAssetsChanged,
                         &ScreenshotDetailLoader::relatedMatchKindChanged, &ScreenshotDetailLoader::sittingAssetsChanged,
                         &ScreenshotDetailLoader::isLoadingRelatedChanged, &ScreenshotDetailLoader::preloadedImageChanged}) {
        connect(&loader, changed, this, &ScreenshotDetailView::refresh);
    }
    // Kept out of the list above because a new screenshot needs new loads as well as a redraw. The
    // redraw comes first, so a cached placeholder is on screen before the loading starts.
    connect(&loader, &ScreenshotDetailLoader::displayedAssetChanged, this, [this] {
        refresh();
        restartDisplayedLoads();
    });

    // Starts with the inspector and both dividers hidden. These three calls need the loader and
    // every widget above to exist already, so they stay last.
    setInspectorTab(std::nullopt);
    refresh();
    restartDisplayedLoads();
}

ScreenshotDetailView::~ScreenshotDetailView() {
    // A hide write runs on: its presenter is told when it lands (see writeHiddenStatus).
    for (const auto& task : {m_loadTask, m_relatedTask, m_sizeTask, m_relatedMoveTask}) {
        // Handles are empty until their first start. Cancelling only asks: a coroutine that is
        // waiting wakes up later and has to check its token or its QPointer itself.
        if (task) task->cancel();
    }
    // The reset's changes are no longer this view's to show.
    m_loader->disconnect(this);
    // The loader is reset while the view's members still exist, and only after the disconnect;
    // otherwise its change signals would run refresh() on a view being torn down.
    m_loader->reset();
}

library::ScreenshotSource ScreenshotDetailView::displayedScreenshot() const {
    return m_loader->displayedAsset().value_or(m_asset);
}

// Tries the sources from the most exact to the least. An image without a usable size is passed
// over and does not end the search.
double ScreenshotDetailView::displayedAspectRatio() const {
    const library::ScreenshotSource shown = displayedScreenshot();
    const auto ratioOf = [](const QImage& image) -> std::optional<double> {
        // Guards the division: a null image is 0 by 0 and gives no ratio, while 1600 by 1000 gives
        // 1.6.
        if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
        return double(image.width()) / double(image.height());
    };
    // The loader can still hold the picture of another screenshot, so its id must match before its
    // shape counts.
    if (m_loader->imageAssetID() == shown.id() && m_loader->image()) {
        if (const auto ratio = ratioOf(*m_loader->image())) return *ratio;
    }
    // The preloaded image belongs to the screenshot the panel opened with and says nothing about a
    // later one.
    if (shown.id() == m_asset.id() && m_preloadedImage) {
        if (const auto ratio = ratioOf(*m_preloadedImage)) return *ratio;
    }
    return screenshotMetadataAspectRatio(shown).value_or(fallbackAspectRatio);
}

void ScreenshotDetailView::setInspectorTab(std::optional<DetailInspectorTab> tab) {
    // Stored before anything else because refreshInspector(), called below, returns at once while
    // no tab is set.
    m_inspectorTab = tab;
    m_actionBar->setInspectorTab(tab);
    m_topDivider->setVisible(tab.has_value());
    m_sideDivider->setVisible(tab.has_value());
    m_inspector->setVisible(tab.has_value());
    m_imageColumn->setBackgroundRole(tab ? QPalette::Window : QPalette::Base);
    m_imageColumn->setAutoFillBackground(tab.has_value());
    if (tab) {
        // The inspector gets no updates while it is closed, so opening it has to fill in the
        // current rows and related screenshots. Without a tab it is only hidden and keeps its last
        // one.
        m_inspector->setTab(tab);
        refreshInspector();
    }
}

bool ScreenshotDetailView::stepBrowse(int step) {
    if (!m_dependencies.browseAssets) return false;
    // Held in a local because the iterator and the chosen element below both point into it.
    const library::ScreenshotSourceSet browse = m_dependencies.browseAssets();
    const library::ScreenshotSource shown = displayedScreenshot();
    const auto found = std::find(browse.begin(), browse.end(), shown);
    if (found == browse.end()) return false;
    // Signed, so that a step back from the first entry gives -1 and fails the range check instead
    // of wrapping round. With five entries, a step of 1 from index 4 gives 5 and is refused too;
    // the list does not wrap.
    const qsizetype target = (found - browse.begin()) + step;
    if (target < 0 || target >= qsizetype(browse.size())) return false;
    showScreenshot(browse[std::size_t(target)]);
    return true;
}

void ScreenshotDetailView::showScreenshot(const library::ScreenshotSource& target) {
    // Showing the same screenshot again is a no-op, so its image and running loads are kept.
    if (target.id() == displayedScreenshot().id()) return;
    // Drops a related choice that is still being resolved. When it arrives,
    // openPendingRelatedAsset() finds its id no longer pending and leaves this newer screenshot
    // alone.
    m_pendingRelatedAssetID.reset();
    m_loader->prepareForNavigation();
    const auto& cached = m_dependencies.views.detailLoader.thumbnails.cachedImage;
    if (const std::optional<QImage> thumbnail = cached ? cached(target, std::nullopt) : std::nullopt) {
        // Set before the displayed asset, whose change signal triggers refresh(): that first
        // redraw then already finds a picture. It is stored under the target's id because
        // refresh() ignores an image with any other.
        m_loader->setPlaceholderImage(*thumbnail, target.id());
    }
    m_loader->setDisplayedAsset(target);
}

bool ScreenshotDetailView::handleOpenURL(const QString& address) {
    // Compares the part before the first colon without regard to case: "TEL:5550100" gives "tel"
    // and is taken, "mailto:someone" is not.
    if (address.section(QLatin1Char(':'), 0, 0).toLower() != QStringLiteral("tel")) return false;
    // Its alert is modal: it runs on a turn of its own, after the caller returned.
    QMetaObject::invokeMethod(this, [this, address] { showContactActions(address); }, Qt::QueuedConnection);
    // True says that the scheme matched; the number itself is parsed later, in
    // showContactActions(). The queued call is dropped if the view is destroyed first.
    return true;
}

// The given parent owns the actions and has to outlive their use; the view keeps no pointer to
// them.
QList<QAction*> ScreenshotDetailView::contextMenuActions(QObject* parent) {
    QList<QAction*> items;
    const library::ScreenshotSource shown = displayedScreenshot();
    if (m_dependencies.onCopyText) {
        auto* copy = new QAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy Text"), parent);
        // Copies the screenshot that was shown when the items were built, even if the panel has
        // moved on by the click.
        connect(copy, &QAction::triggered, this, [this, shown] { m_dependencies.onCopyText(shown); });
        items << copy;
    }
    // Only a screenshot with a file of its own can be shown in a folder, and only if the workspace
    // offers it. The pointer leads into the local copy, so the action below captures the URL and
    // not the pointer.
    if (const library::CustomAsset* file = shown.customAsset(); file && m_dependencies.views.workspace.reveal) {
        auto* reveal = new QAction(tr("Show in Folder"), parent);
        connect(reveal, &QAction::triggered, this, [this, url = file->url] { m_dependencies.views.workspace.reveal({url}); });
        items << reveal;
    }
    const bool hidden = m_loader->isHidden();
    auto* toggle = new QAction(QIcon::fromTheme(hidden ? QStringLiteral("view-visible") : QStringLiteral("view-hidden")),
                               hidden ? tr("Unhide Screenshot") : tr("Hide Screenshot"), parent);
    connect(toggle, &QAction::triggered, this, &ScreenshotDetailView::toggleHiddenStatus);
    items << toggle;
    return items;
}

void ScreenshotDetailView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool isArrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // The order matters: stepBrowse() already moves the panel, so it must run last and only for an
    // arrow without a blocking modifier. If it returns false, at an end of the list for instance,
    // the key goes on to QWidget, which leaves it for the parent.
    if (!isArrow || (event->modifiers() & GalleryKeyboardNavigation::blockingModifiers) ||
        !stepBrowse(GalleryKeyboardNavigation::step(key))) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ScreenshotDetailView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing and takes the actions with it, as they are its children.
    // popup() returns at once, so nothing here may count on a choice having been made.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(contextMenuActions(menu));
    menu->popup(event->globalPos());
    event->accept();
}

void ScreenshotDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on showing, when the view sits in its final window. Repeated shows do no harm: Qt keeps
    // one entry per filter object and only moves it to the front.
    window()->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);
}

bool ScreenshotDetailView::eventFilter(QObject* watched, QEvent* event) {
    // Compares with the current window, as a filter may still sit on an earlier one after a move
    // to another. The event is only observed and goes on to its receiver.
    if (watched == window() && event->type() == QEvent::WindowStateChange) followWindowVisibility();
    return QWidget::eventFilter(watched, event);
}

void ScreenshotDetailView::followWindowVisibility() {
    // A minimised window is this platform's hidden app: the image goes and comes back on restore.
    const bool minimized = window()->isMinimized();
    // Window state changes also report maximising and the like. The exchange stores the new value
    // and returns the old one, so going from normal to maximised compares false with false and
    // stops here; the loader hears only of real changes.
    if (minimized == std::exchange(m_windowMinimized, minimized)) return;
    if (minimized) {
        m_loader->applicationDidHide();
    } else {
        m_loader->applicationDidUnhide();
    }
}

void ScreenshotDetailView::closeSheet() {
    // The view does not close itself; taking it down is left to the presenter.
    if (m_dependencies.onClose) m_dependencies.onClose();
}

void ScreenshotDetailView::restartDisplayedLoads() {
    // The related move is left out on purpose: this function can run inside it, when
    // openPendingRelatedAsset() sets the displayed asset.
    for (const auto& task : {m_loadTask, m_relatedTask, m_sizeTask}) {
        if (task) task->cancel();
    }
    const QPointer<ScreenshotDetailView> self(this);
    m_loadTask = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        if (!self) co_return;
        auto loading = self->m_loader->loadDisplayedScreenshot(std::move(token));
        co_await std::move(loading);
    });
    const library::ScreenshotSource shown = displayedScreenshot();
    // The screenshot is captured by value, so the search stays tied to the one it was started for.
    // Ids are resolved through the weak helper, as the view may close meanwhile.
    m_relatedTask = TaskHandle::start([self, shown](CancellationToken token) -> QCoro::Task<> {
        if (!self) co_return;
        auto loading = self->m_loader->loadRelated(
            shown, [self](QString assetID) { return detailViewResolve(self, std::move(assetID)); }, std::move(token));
        co_await std::move(loading);
    });
    // The old size belongs to the previous file. It is cleared before the new read, and stays
    // empty for a screenshot that has no file.
    m_filePixelSize.reset();
    if (const library::CustomAsset* file = shown.customAsset()) {
        m_sizeTask = TaskHandle::start([self, path = file->url.toLocalFile()](CancellationToken token) -> QCoro::Task<> {
            // The file is read on the pool to keep the main thread free; the job gets only the
            // path and never touches the view.
            auto reading = runOn(Executor::pool(), [path] { return detailImagePixelSize(path); });
            const std::optional<QSize> size = co_await std::move(reading);
            // Without the token check, a slow read for the previous file could put its size on the
            // screenshot now shown.
            if (!self || token.isCancelled()) co_return;
            self->m_filePixelSize = size;
            self->refreshInspector();
        });
    }
}

void ScreenshotDetailView::refresh() {
    const library::ScreenshotSource shown = displayedScreenshot();
    // While the loader holds another screenshot's image, the section gets an empty one instead of
    // the wrong picture.
    const bool ownImage = m_loader->image() && m_loader->imageAssetID() == shown.id();
    m_imageSection->setImage(ownImage ? *m_loader->image() : QImage());
    // Once the loader has a displayed asset of its own, the preloaded image no longer applies and
    // is cleared from the section.
    const std::optional<QImage> preloaded = m_loader->displayedAsset() ? std::nullopt : m_loader->preloadedImage();
    m_imageSection->setPreloadedImage(preloaded.value_or(QImage()));
    m_imageSection->setDidFailToLoadImage(m_loader->didFailToLoadImage());

    m_actionBar->setScreenshot(shown);
    m_actionBar->setHidden(m_loader->isHidden());
    m_actionBar->setImageAvailable(m_loader->image().has_value() || m_preloadedImage.has_value());
    // Both groups count together: three from the same sitting and five related give 8.
    m_actionBar->setSimilarCount(int(m_loader->sittingAssets().size() + m_loader->relatedAssets().size()));

    const std::optional<sources::ActiveWindowInfo>& context = m_loader->capturedWindowInfo();
    // Strict parsing turns a malformed address into an invalid URL instead of repairing it, and a
    // missing one gives an empty URL; the pill is hidden for both.
    const QUrl page = context && context->url ? QUrl(*context->url, QUrl::StrictMode) : QUrl();
    m_sourcePill->setVisible(page.isValid() && !page.isEmpty());
    if (m_sourcePill->isVisible()) m_sourcePill->setURL(page);

    refreshInspector();
    // Sent on every refresh, also when the ratio is the same as before, so receivers must cope
    // with repeats.
    Q_EMIT displayedAspectRatioChanged(displayedAspectRatio());
}

void ScreenshotDetailView::refreshInspector() {
    // Nothing is built for a closed inspector; setInspectorTab() catches up when it opens.
    if (!m_inspectorTab) return;
    m_inspector->setInfoRows(makeDetailInfoRows(displayedScreenshot(), m_dependencies.photosLibraryName,
                                                m_loader->capturedWindowInfo(), m_loader->isHidden(), m_filePixelSize));
    m_inspector->setSimilar(DetailInspector::Similar{
        .sittingAssets = m_loader->sittingAssets(),
        .relatedAssets = m_loader->relatedAssets(),
        .relatedMatchKind = m_loader->relatedMatchKind(),
        .isLoadingRelated = m_loader->isLoadingRelated(),
    });
}

} // namespace glimmerdeck::ui
