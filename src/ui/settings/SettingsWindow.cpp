#include "ui/settings/SettingsWindow.h"

#include <QMessageBox> // the presenter's box pointer needs the complete type

#include "ui/actions/MessageBoxConfirmationPresenter.h"

#include <QVBoxLayout>

namespace glimmerdeck::ui {

SettingsWindow::SettingsWindow(SettingsView::Dependencies dependencies, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    if (!dependencies.confirmations) dependencies.confirmations = std::make_shared<MessageBoxConfirmationPresenter>(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the selected tab's size and the person cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new SettingsView(std::move(dependencies), this);
    layout->addWidget(m_view);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::present() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace glimmerdeck::ui
