#pragma once

#include "core/Clock.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"
#include "library/ScreenshotSourceSet.h"
#include "ui/detail/DetailActionButtonsView.h"
#include "ui/detail/DetailInspector.h"
#include "ui/detail/DetailInspectorTab.h"
#include "ui/detail/ScreenshotViewDependencies.h"

#include <QCoroTask>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

class DetailImageSection;
class ScreenshotDetailLoader;
class ScreenshotDragProvider;
class ScreenshotPlaceholderPulse;
class SourceURLPill;

// The content of the detail panel: one screenshot large, the action bar above it, the page-address
// pill under it and, while a tab is chosen, the inspector beside it. It owns the loader of the shown
// screenshot and loads it again whenever that changes; the arrow keys step through the list the panel
// was opened from, and a related screenshot chosen in the inspector replaces the shown one. Hiding
// asks first from the action bar, unhiding and the context menu act at once; a write that ends after
// the panel closed still tells the presenter. Main thread only.
class ScreenshotDetailView final : public QWidget {
    Q_OBJECT

public:
    using Resolve = std::function<QCoro::Task<std::optional<library::ScreenshotSource>>(QString assetID)>;
    using ScreenshotAction = std::function<void(const library::ScreenshotSource&)>;

    struct Dependencies {
        ScreenshotViewDependencies views;
        // The library's screenshot of an id, tried before the Photos and file fallback; none: only it.
        Resolve resolveAssetById;
        // The Photos screenshot of a local identifier, or none; called off the main thread.
        std::function<std::optional<library::ScreenshotSource>(const QString& localIdentifier)> fetchPhotosScreenshot;
        // Told the stored hidden mark after every successful write, also once the view is gone.
        std::function<void(const QString& assetID, bool hidden)> onHiddenStatusChange;
        std::function<void()> onReleasePreloadedImage;
        std::function<void()> onClose;
        ScreenshotAction onCopyText; // none: no copying offered
        ScreenshotAction onDelete;   // none: no deleting offered; the presenter confirms
        // The screenshots the arrows step through, read at each press.
        std::function<library::ScreenshotSourceSet()> browseAssets;
        DetailActionButtonsView::ShareAction share;
        DetailActionButtonsView::PhotosFile photosFile;
        // Related screenshots dragged out of the inspector; none: its tiles are not dragged.
        std::shared_ptr<const ScreenshotDragProvider> drags;
        std::shared_ptr<Clock> clock; // the tiles' retries; empty: the system clock
        ScreenshotPlaceholderPulse* pulse = nullptr;
        // The photo library's folder by its own name, for the Info tab's Source row.
        QString photosLibraryName;
    };

    static constexpr double fallbackAspectRatio = 0.72;

    ScreenshotDetailView(library::ScreenshotSource asset, std::optional<QImage> preloadedImage, Dependencies dependencies,
                         QWidget* parent = nullptr);
    ~ScreenshotDetailView() override;

    ScreenshotDetailLoader& loader() const { return *m_loader; }
    // The loader's displayed screenshot, else the one the panel opened with.
    library::ScreenshotSource displayedScreenshot() const;
    // Width ÷ height of what is shown: the loaded image, the opened screenshot's preloaded image, the
    // record or header, else 0.72.
    double displayedAspectRatio() const;

    const std::optional<DetailInspectorTab>& inspectorTab() const { return m_inspectorTab; }
    // The presenter's tab; setting it signals nothing.
    void setInspectorTab(std::optional<DetailInspectorTab> tab);

    // Steps through the browse list: false at either end or when the shown screenshot is not listed.
    bool stepBrowse(int step);
    // Shows another screenshot in place: its cached thumbnail at once, then its loads.
    void showScreenshot(const library::ScreenshotSource& target);
    // A related or same-session screenshot was chosen; the newest choice wins.
    void navigateToRelated(const QString& assetID);
    const std::optional<QString>& pendingRelatedAssetID() const { return m_pendingRelatedAssetID; }
    // The library's screenshot, else a Photos item ("photos://" ids) or an existing file.
    QCoro::Task<std::optional<library::ScreenshotSource>> resolveRelatedAsset(QString assetID);

    // The action bar's hide toggle: unhiding writes at once, hiding asks first.
    void requestHiddenToggle();
    // Writes the opposite of the shown mark for the shown screenshot.
    void toggleHiddenStatus();
    QMessageBox* hideConfirmation() const { return m_hideConfirmation; }

    // An address opened inside the panel, as received: a telephone one shows its contact choices on
    // the next turn (true); any other is not the panel's to open (false).
    bool handleOpenURL(const QString& address);
    QMessageBox* contactActions() const { return m_contactActions; }

    // The items of the panel's context menu, in order.
    QList<QAction*> contextMenuActions(QObject* parent);

    DetailActionButtonsView& actionBar() const { return *m_actionBar; }
    DetailImageSection& imageSection() const { return *m_imageSection; }
    SourceURLPill& sourcePill() const { return *m_sourcePill; }
    // None while no tab is chosen.
    DetailInspector* inspector() const { return m_inspectorTab ? m_inspector : nullptr; }

Q_SIGNALS:
    void inspectorTabChanged(std::optional<glimmerdeck::ui::DetailInspectorTab> tab);
    void displayedAspectRatioChanged(double ratio);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeSheet();
    void restartDisplayedLoads();
    void startPendingRelatedMove();
    static QCoro::Task<> openPendingRelatedAsset(QPointer<ScreenshotDetailView> self, QString assetID,
                                                 CancellationToken token);
    static QCoro::Task<> writeHiddenStatus(QPointer<ScreenshotDetailView> self, HiddenAssetController hiddenAssets,
                                           std::function<void(const QString&, bool)> onChange, QString assetID,
                                           bool hidden, CancellationToken token);
    void showContactActions(const QString& address);
    void refresh();
    void refreshInspector();
    void followWindowVisibility();

    Dependencies m_dependencies;
    const library::ScreenshotSource m_asset;
    const std::optional<QImage> m_preloadedImage;
    std::unique_ptr<ScreenshotDetailLoader> m_loader;
    std::optional<DetailInspectorTab> m_inspectorTab;
    std::optional<QString> m_pendingRelatedAssetID;
    std::optional<QSize> m_filePixelSize;
    bool m_windowMinimized = false;

    std::shared_ptr<TaskHandle> m_loadTask;
    std::shared_ptr<TaskHandle> m_relatedTask;
    std::shared_ptr<TaskHandle> m_sizeTask;
    std::shared_ptr<TaskHandle> m_relatedMoveTask;
    std::shared_ptr<TaskHandle> m_hiddenStatusTask;

    DetailActionButtonsView* m_actionBar = nullptr;
    QWidget* m_topDivider = nullptr;
    DetailImageSection* m_imageSection = nullptr;
    SourceURLPill* m_sourcePill = nullptr;
    QWidget* m_imageColumn = nullptr;
    QWidget* m_sideDivider = nullptr;
    DetailInspector* m_inspector = nullptr;
    QPointer<QMessageBox> m_hideConfirmation;
    QPointer<QMessageBox> m_contactActions;
};

} // namespace glimmerdeck::ui
