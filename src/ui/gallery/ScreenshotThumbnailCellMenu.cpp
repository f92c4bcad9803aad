/*
 * Builds the whole menu in the constructor from a state snapshot and a set of callbacks; addItem()
 * wires each action, and only the rename item is kept, for later changes through
 * setRenameApplying().
 */
#include "ui/gallery/ScreenshotThumbnailCellMenu.h"

#include <QAction>
#include <QIcon>

namespace glimmerdeck::ui {

ScreenshotThumbnailCellMenu::ScreenshotThumbnailCellMenu(const State& state, Actions actions, QWidget* parent) : QMenu(parent) {
    addItem(tr("Open"), {}, actions.open);
    addSeparator();
    addItem(tr("Copy Text"), QStringLiteral("edit-copy"), actions.copyText);
    addItem(tr("Share…"), QStringLiteral("document-send"), actions.share);
    if (state.isFile && state.canRename) {
        m_rename = addItem(tr("Rename Screenshots"), {}, actions.rename);
        // Must be set before setRenameApplying(), which reads it: a rename item without an action
        // then stays disabled even when `applying` is false.
        m_renameWired = bool(actions.rename);
        setRenameApplying(state.renameApplying);
        ScreenshotNamingAvailabilityView::addMenuRows(*this, state.namingAvailability);
    }
    if (state.isFile) addItem(tr("Show in Folder"), QStringLiteral("folder"), actions.revealInFolder);
    addSeparator();
    if (state.isHidden) {
        addItem(tr("Show in Library"), QStringLiteral("view-visible"), actions.toggleHidden);
    } else {
        addItem(tr("Hide from Library"), QStringLiteral("view-hidden"), actions.toggleHidden);
    }
    addItem(tr("Delete…"), QStringLiteral("edit-delete"), actions.deleteScreenshot);
}

void ScreenshotThumbnailCellMenu::setRenameApplying(bool applying) {
    if (m_rename) m_rename->setEnabled(!applying && m_renameWired);
}

QAction* ScreenshotThumbnailCellMenu::addItem(const QString& text, const QString& iconName,
                                              const std::function<void()>& action) {
    QAction* item = addAction(text);
    if (!iconName.isEmpty()) item->setIcon(QIcon::fromTheme(iconName));
    item->setEnabled(bool(action));
    // The lambda holds its own copy of the action, because the Actions object behind the reference
    // ends with the constructor call.
    if (action) connect(item, &QAction::triggered, this, [action] { action(); });
    return item;
}

} // namespace glimmerdeck::ui
