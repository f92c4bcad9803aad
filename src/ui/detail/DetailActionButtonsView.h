#pragma once

#include "library/ScreenshotSource.h"
#include "ui/detail/DetailInspectorTab.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QToolButton;

namespace glimmerdeck::ui {

// The detail sheet's action bar: a "Hidden" badge at the leading edge while the screenshot is hidden
// from the library, and at the trailing edge Copy Text, Share, the More Actions menu (hide or show,
// delete), the Info and Similar inspector toggles and Close. It decides only what shows and what Share
// hands out; every action is a callback of its owner, and an action whose callback is empty is not
// offered. Escape is the owner's to bind, on the panel that holds the bar: a key of the whole window
// would also close the panel from the window's search field.
// Main thread only; it reads no file, only asks `photosFile` when Share is pressed.
class DetailActionButtonsView final : public QWidget {
    Q_OBJECT

public:
    // Offers a screenshot's file (a local file URL) to the share targets, opened at `anchor`, the Share
    // button.
    using ShareAction = std::function<void(const QUrl& file, QWidget* anchor)>;
    // The original file of a photo-library item; none when the library keeps none.
    using PhotosFile = std::function<std::optional<QString>(const library::PhotosAsset&)>;

    struct Dependencies {
        std::function<void()> toggleHidden;     // the owner's hide and show flow
        std::function<void()> close;
        std::function<void()> copyText;         // copies the recognised text
        std::function<void()> deleteScreenshot; // the owner confirms
        ShareAction share;
        // Empty: photo-library items have no share item.
        PhotosFile photosFile;
        // The owner keeps an inspector tab: the Info and Similar toggles show.
        bool inspector = false;
    };

    static constexpr int horizontalInset = 16;
    static constexpr int verticalInset = 8;
    static constexpr int buttonSpacing = 4;
    static constexpr int buttonSide = 28;
    static constexpr int symbolSide = 16;
    static constexpr int dividerHeight = 18;
    static constexpr int dividerInset = 6;

    explicit DetailActionButtonsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~DetailActionButtonsView() override;

    // The screenshot on display; only Share reads it.
    void setScreenshot(library::ScreenshotSource screenshot);
    const std::optional<library::ScreenshotSource>& screenshot() const { return m_screenshot; }
    // Whether the screenshot is hidden from the library: the badge, and Show or Hide in the menu.
    void setHidden(bool hidden);
    bool isHidden() const { return m_hidden; }
    // Whether the detail image, or the image the sheet opened with, is at hand: Share shows only then.
    void setImageAvailable(bool available);
    bool isImageAvailable() const { return m_imageAvailable; }
    // The inspector's tab as the owner holds it; setting it signals nothing.
    void setInspectorTab(std::optional<DetailInspectorTab> tab);
    std::optional<DetailInspectorTab> inspectorTab() const { return m_inspectorTab; }
    // Same-session plus related screenshots, shown in the Similar toggle's label.
    void setSimilarCount(int count);
    int similarCount() const { return m_similarCount; }

    // What Share hands out now: the screenshot's own file (a photo-library item's original in the
    // library, never a re-encoded copy of the shrunk detail image); none while Share is not offered or
    // the item has no file, and then Share does nothing.
    std::optional<QUrl> shareItem() const;

    // "Similar", or "Similar (N)" from a count of 1 on.
    static QString similarLabel(int count);

    QWidget* hiddenBadge() const { return m_hiddenBadge; }
    QToolButton* copyTextButton() const { return m_copyText; }
    QToolButton* shareButton() const { return m_share; }
    // Also where the owner anchors its hide confirmation.
    QToolButton* moreActionsButton() const { return m_moreActions; }
    QMenu* moreActionsMenu() const { return m_menu; }
    QAction* toggleHiddenAction() const { return m_toggleHiddenItem; }
    QAction* deleteAction() const { return m_deleteItem; }
    QToolButton* infoToggle() const { return m_infoToggle; }
    QToolButton* similarToggle() const { return m_similarToggle; }
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    // A toggle changed the tab: its own on a toggle that was off, none on the selected one.
    void inspectorTabChanged(std::optional<glimmerdeck::ui::DetailInspectorTab> tab);

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeButton(const QString& name);
    QWidget* makeDivider();
    void pressToggle(DetailInspectorTab tab);
    void pressShare();
    void refresh();
    void applyLook();

    Dependencies m_dependencies;
    std::optional<library::ScreenshotSource> m_screenshot;
    bool m_hidden = false;
    bool m_imageAvailable = false;
    std::optional<DetailInspectorTab> m_inspectorTab;
    int m_similarCount = 0;

    QWidget* m_hiddenBadge = nullptr;
    QToolButton* m_copyText = nullptr;
    QToolButton* m_share = nullptr;
    QToolButton* m_moreActions = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_toggleHiddenItem = nullptr;
    QAction* m_deleteSeparator = nullptr;
    QAction* m_deleteItem = nullptr;
    QWidget* m_inspectorDivider = nullptr;
    QToolButton* m_infoToggle = nullptr;
    QToolButton* m_similarToggle = nullptr;
    QToolButton* m_close = nullptr;
};

} // namespace glimmerdeck::ui
