/*
 * Shows alerts and file panels on one window as coroutines: each opens a window-modal dialog,
 * waits for it to finish while the event loop keeps running, reads the result and then schedules
 * the dialog's deletion. Without a window they give the same answer as a dialog closed without a
 * choice, -1 or none, so callers need only one path for both.
 */
#include "ui/actions/ConfigurationPromptDialogs.h"

#include "ui/actions/AlertMessageBox.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QMessageBox>

namespace glimmerdeck::ui {

ConfigurationPromptDialogs::ConfigurationPromptDialogs(QWidget* window) : m_window(window) {}

// A dialog still open when the prompts go away is removed with them.
ConfigurationPromptDialogs::~ConfigurationPromptDialogs() {
    if (m_current) m_current->deleteLater();
}

// Prefers the application's active window; there is none while another application has the focus,
// and the main window is used then. Returns null when the window found is missing or not visible,
// so callers must check.
std::unique_ptr<assistant::ConfigurationPrompts> ConfigurationPromptDialogs::forKeyOrMainWindow(QWidget* mainWindow) {
    QWidget* window = QApplication::activeWindow();
    if (!window) window = mainWindow;
    if (!window || !window->isVisible()) return nullptr;
    return std::make_unique<ConfigurationPromptDialogs>(window);
}

void ConfigurationPromptDialogs::bringToFront() {
    if (!m_window) return;
    m_window->raise();
    m_window->activateWindow();
}

QCoro::Task<int> ConfigurationPromptDialogs::showAlert(Alert alert) {
    if (!m_window) co_return -1;
    const QMessageBox::Icon icon = alert.style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning;
    // The cancel button is found by its exact label. With "Save" and "Cancel" the index is 1, so
    // Escape means "Cancel"; without that label it is -1 and no button gets the role.
    const AlertMessageBox alertBox(m_window, {.icon = icon,
                                              .title = alert.message,
                                              .informativeText = alert.informativeText,
                                              .buttons = alert.buttons,
                                              .cancelButton = int(alert.buttons.indexOf(QStringLiteral("Cancel")))});
    QMessageBox* box = alertBox.box();
    m_current = box;
    box->open();
    // A box destroyed with its window emits nothing more: the waiting flow then ends with the app.
    co_await qCoro(box, &QDialog::finished);
    const int chosen = alertBox.chosenButton();
    box->deleteLater();
    co_return chosen;
}

// The panel is moved into chooseFile's own parameter, so it lives as long as that coroutine does.
QCoro::Task<std::optional<QString>> ConfigurationPromptDialogs::chooseSaveLocation(FilePanel panel) {
    return chooseFile(std::move(panel), true);
}

QCoro::Task<std::optional<QString>> ConfigurationPromptDialogs::chooseExistingFile(FilePanel panel) {
    return chooseFile(std::move(panel), false);
}

QCoro::Task<std::optional<QString>> ConfigurationPromptDialogs::chooseFile(FilePanel panel, bool saving) {
    if (!m_window) co_return std::nullopt;
    auto* dialog = new QFileDialog(m_window, panel.message, panel.startFolder);
    dialog->setWindowModality(Qt::WindowModal);
    // The panel's options (hidden files, folder creation, the accept label) hold only in Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Saving accepts a name that does not exist yet; opening requires an existing file.
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's dialog has no separate switch for creating folders. Read-only mode turns that off,
    // along with renaming and deleting.
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
    // A chosen file that exists is merged into, never replaced: the panel's own replace question would say otherwise.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, saving);
    dialog->setNameFilter(panel.nameFilter);
    dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    // AllDirs exempts folders from the name filter; otherwise a filter such as "*.json" would hide
    // the folders needed to move around.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs;
    if (panel.showsHiddenFiles) filters |= QDir::Hidden;
    dialog->setFilter(filters);
    if (!panel.fileName.isEmpty()) dialog->selectFile(panel.fileName);
    m_current = dialog;
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    // The dialog can report a selected file even when it was cancelled, so the result code is
    // checked as well as the list.
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

} // namespace glimmerdeck::ui
