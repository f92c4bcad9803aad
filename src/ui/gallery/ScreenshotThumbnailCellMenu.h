#pragma once

#include "ui/naming/ScreenshotNamingAvailabilityView.h"

#include <QMenu>

#include <functional>

class QAction;

namespace glimmerdeck::ui {

// The actions of one gallery cell, the same in its context menu and behind its menu button, in this
// order: "Open"; "Copy Text", "Share…", "Rename Screenshots" with the naming availability rows under it
// and "Show in Folder" (those two for a file only, renaming also only where a window can rename);
// "Hide from Library" or "Show in Library", and "Delete…". Each item calls its action and nothing else.
// The rename item is disabled while a rename applies and follows setRenameApplying while the menu is
// open. Main thread.
class ScreenshotThumbnailCellMenu final : public QMenu {
    Q_OBJECT

public:
    struct State {
        bool isFile = false;    // a screenshot file, not a Photos item
        bool canRename = false; // the window offers renaming (it has the scene to rename with)
        bool renameApplying = false;
        bool isHidden = false;
        ScreenshotNamingAvailability namingAvailability = ScreenshotNamingAvailability::deviceNotEligible;
    };

    // An item whose action is empty stays in its place, disabled.
    struct Actions {
        std::function<void()> open;
        std::function<void()> copyText;
        std::function<void()> share;
        std::function<void()> rename;
        std::function<void()> revealInFolder;
        std::function<void()> toggleHidden;
        std::function<void()> deleteScreenshot;
    };

    ScreenshotThumbnailCellMenu(const State& state, Actions actions, QWidget* parent = nullptr);

    // The rename item, when the menu has one.
    QAction* renameAction() const { return m_rename; }
    void setRenameApplying(bool applying);

private:
    QAction* addItem(const QString& text, const QString& iconName, const std::function<void()>& action);

    QAction* m_rename = nullptr;
    bool m_renameWired = false;
};

} // namespace glimmerdeck::ui
