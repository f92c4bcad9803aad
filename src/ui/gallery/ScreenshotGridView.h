#pragma once

#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "library/ScreenshotSourceSet.h"
#include "ui/gallery/GalleryAspectRatioStore.h"
#include "ui/gallery/GalleryGridCellPainter.h"
#include "ui/gallery/GalleryKeyboardNavigation.h"
#include "ui/gallery/GalleryThumbnailPrefetcher.h"
#include "ui/gallery/GalleryViewportTracker.h"
#include "ui/gallery/ScreenshotThumbnailCellMenu.h"
#include "ui/images/ScreenshotLookup.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"
#include "ui/images/ScreenshotThumbnailLoader.h"
#include "ui/models/HiddenAssetController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace glimmerdeck::ui {

class DetailImageCoordinator;
class GalleryDropPrompt;
class GalleryDropTarget;
class ScreenshotDragProvider;
class ScreenshotHiddenStatusToggle;
class ScreenshotThumbnailMenuButtonFade;
class GalleryGridScrollView;
class ScreenshotPlaceholderPulse;
class ScreenshotThumbnailCellController;
class SelectionViewModel;

// The gallery of the main window: the waterfall grid of the shown screenshots with one thumbnail
// controller per cell near the viewport, the hidden and duplicate toggles below it, and, when nothing
// is shown, one centred status message chosen from the search and library flags. Clicks go through
// the selection first: a click that changed the selection opens nothing. It hands the detail images
// the screenshots on screen, the layout the measured shapes of files, and the prefetch the window
// beyond the viewport. Both faces take dropped files and folders; over the empty grid a drag shows the
// drop prompt instead of the message. Keys reach the grid's keyboard navigation. It reads no service: everything comes through its setters and dependencies.
// Main thread only.
class ScreenshotGridView final : public QWidget {
    Q_OBJECT

public:
    using ScreenshotAction = std::function<void(const library::ScreenshotSource&)>;

    struct Actions {
        ScreenshotAction open;
        ScreenshotAction remove;
        ScreenshotAction reveal;
        ScreenshotAction share;
        ScreenshotAction copyText;
        // Names the file screenshot (with the rest of the selection when it is selected); empty: the
        // window cannot rename, and the menu has no rename item.
        ScreenshotAction rename;
        // A cell's hidden mark was stored with this value.
        std::function<void(const QString& assetID, bool hidden)> hiddenStatusChanged;
        // Local folders and supported images dropped on the gallery (never empty).
        std::function<void(const QList<QUrl>& urls)> filesDropped;
        std::function<void()> toggleHiddenResults;
        std::function<void()> toggleDuplicateResults;
        // Each time the grid comes on screen: reload the hidden marks.
        std::function<void()> refreshHiddenAssetIDs;
    };

    struct Dependencies {
        SelectionViewModel* selection = nullptr; // required, outlives the view
        ScreenshotLookup screenshotFor;          // required: the library's id table
        ScreenshotThumbnailDependencies thumbnails;
        HiddenAssetController hiddenAssets;             // empty: the hide item does nothing
        const ScreenshotDragProvider* drags = nullptr;  // none: nothing is dragged out
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: the first thumbnail is not marked
        DetailImageCoordinator* detailImages = nullptr; // none: no detail image is prepared
        std::shared_ptr<Clock> clock;                   // empty: the system clock
        ScreenshotPlaceholderPulse* pulse = nullptr;    // none: placeholders stay still
        std::shared_ptr<const GalleryGridCellPainter> painter; // empty: the screenshot cell
        ScreenshotThumbnailLoader::FullLoad load;       // empty: the library's
        GalleryThumbnailPrefetcher::Load prefetchLoad;  // empty: the library's
        bool loadsThumbnailImages = true;
        // The photo library's folder, as the cells' spoken descriptions name it; empty: the default folder's.
        QString photosLibraryName;
    };

    // The flags the empty grid's message is chosen from, and the prefetch pause.
    struct StatusFlags {
        bool hasActiveRefinementFilter = false;
        bool isContentSyncPending = false;
        bool isSearchPending = false;
        bool searchResultsMayBeIncomplete = false;
        bool isThumbnailPrefetchPaused = false;
        friend bool operator==(const StatusFlags&, const StatusFlags&) = default;
    };

    struct StatusMessage {
        QString title;
        std::optional<QString> subtitle;
        bool showsProgress = false;
        friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
    };

    static constexpr int minimumGridHeight = 400;

    ScreenshotGridView(Dependencies dependencies, Actions actions, QWidget* parent = nullptr);
    ~ScreenshotGridView() override;

    // A list of at least itemsMadeOnPoolFrom screenshots is shown once its items are made on the pool
    // (the grid shows the list before until then); a shorter one at once, and a list being made then
    // is never shown.
    void setAssets(library::ScreenshotSourceSet assets);
    static constexpr std::size_t itemsMadeOnPoolFrom = 2048;
    const library::ScreenshotSourceSet& assets() const { return m_assets; }
    void setSearchText(const QString& searchText);
    void setStatusFlags(const StatusFlags& flags);
    // Raising it makes every cell load its thumbnail again.
    void setThumbnailRefreshVersion(qint64 version);
    void setHiddenResults(qsizetype count, const QSet<QString>& hiddenIDs, bool shown);
    // The arrows step the selection and Return opens it while enabled (no detail panel over the window);
    // each raised focus request gives the grid the keyboard focus.
    void setKeyboardEnabled(bool enabled);
    void setKeyboardFocusRequest(int request);
    // The library's id table changed: cells whose screenshot it did not hold yet look again.
    void screenshotTableChanged();
    void setDuplicateResults(qsizetype count, bool shown);
    // A naming run applies: the cell menu's rename item is off, also in a menu already open.
    void setRenameApplying(bool applying);

    // What the empty grid says: the first row of the table that matches the trimmed search text.
    static StatusMessage statusMessage(const QString& searchText, const StatusFlags& flags);
    // The footer's toggle texts; the hidden toggle's accessible name has no parentheses.
    static QString duplicateToggleText(qsizetype count, bool shown);
    static QString hiddenToggleText(qsizetype count, bool shown);
    static QString hiddenToggleAccessibleName(qsizetype count, bool shown);

    GalleryGridScrollView& scrollView() const { return *m_scrollView; }
    bool isShowingGrid() const;
    bool isShowingDropPrompt() const;
    GalleryDropTarget& dropTarget() const { return *m_dropTarget; }
    const GalleryDropPrompt& dropPrompt() const { return *m_dropPrompt; }
    const StatusMessage& shownStatusMessage() const { return m_shownMessage; }
    const GalleryViewportTracker& viewportTracker() const { return m_tracker; }
    const GalleryAspectRatioStore& aspectRatios() const { return m_aspectRatios; }
    const GalleryThumbnailPrefetcher& prefetcher() const { return m_prefetcher; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeItems(library::ScreenshotSourceSet assets);
    void showItems(GalleryItems items);
    void updateFace();
    void updateFooter();
    void updateSelectionRing();
    void updateVisibleCells();
    void handleItemClicked(const QString& itemID, int currentIndex, Qt::KeyboardModifiers modifiers);
    void showCellMenu(const QString& itemID, int currentIndex, const QPoint& globalPosition);
    void startDrag(const QString& itemID, int currentIndex);
    const library::ScreenshotSource* screenshotAt(const QString& itemID, int currentIndex) const;
    std::optional<library::ScreenshotSource> cellScreenshot(const QString& itemID);
    void stopPublishingVisibleCells();

    Dependencies m_dependencies;
    Actions m_actions;
    std::shared_ptr<Clock> m_clock;
    library::ScreenshotSourceSet m_assets;
    std::shared_ptr<TaskHandle> m_itemsTask; // making the items of m_itemsFor, set since
    library::ScreenshotSourceSet m_itemsFor;
    std::optional<library::ScreenshotSourceSet> m_nextItemsFor; // set while they were made
    QString m_searchText;
    StatusFlags m_flags;
    qint64 m_thumbnailRefreshVersion = 0;
    qsizetype m_hiddenCount = 0;
    QSet<QString> m_hiddenIDs;
    QSet<QString> m_ringedIDs; // the selection the cells show
    bool m_showsHidden = false;
    qsizetype m_duplicateCount = 0;
    bool m_showsDuplicates = false;
    StatusMessage m_shownMessage;
    bool m_renameApplying = false;
    QPointer<ScreenshotThumbnailCellMenu> m_cellMenu; // the one open

    GalleryAspectRatioStore m_aspectRatios;
    GalleryViewportTracker m_tracker;
    GalleryThumbnailPrefetcher m_prefetcher;
    GalleryKeyboardNavigation m_keyboard;
    std::vector<ScreenshotThumbnailCellController*> m_controllers; // owned by the scroll view
    std::unique_ptr<ScreenshotHiddenStatusToggle> m_hiddenToggleStore;
    ScreenshotThumbnailMenuButtonFade* m_menuButtonFade = nullptr;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_messagePage = nullptr;
    GalleryDropPrompt* m_dropPrompt = nullptr;
    GalleryDropTarget* m_dropTarget = nullptr;
    QProgressBar* m_messageProgress = nullptr;
    QLabel* m_messageTitle = nullptr;
    QLabel* m_messageSubtitle = nullptr;
    GalleryGridScrollView* m_scrollView = nullptr;
    QWidget* m_footer = nullptr;
    QToolButton* m_duplicateToggle = nullptr;
    QToolButton* m_hiddenToggle = nullptr;
};

} // namespace glimmerdeck::ui
