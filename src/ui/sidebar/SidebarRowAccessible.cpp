/*
 * Gives the sidebar's three kinds of painted row one accessibility interface, created by a factory
 * that the rows register through install(). Role, state and actions are read from the button at
 * each query, so nothing has to be kept in step.
 */
#include "ui/sidebar/SidebarRowAccessible.h"

#include "ui/sidebar/SidebarAssistantClientRow.h"
#include "ui/sidebar/SidebarRowButton.h"
#include "ui/sidebar/SidebarSwitchRowView.h"

namespace glimmerdeck::ui {

namespace {

// qobject_cast matches subclasses as well, so a new kind of SidebarRowButton needs no line here.
// Null leaves the object to other factories.
QAccessibleInterface* sidebarRowAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<SidebarRowButton*>(object)) return new SidebarRowAccessible(row);
    if (auto* row = qobject_cast<SidebarSwitchRowView*>(object)) return new SidebarRowAccessible(row);
    if (auto* row = qobject_cast<SidebarAssistantClientRow*>(object)) return new SidebarRowAccessible(row);
    return nullptr;
}

} // namespace

SidebarRowAccessible::SidebarRowAccessible(QAbstractButton* row) : QAccessibleWidget(row, QAccessible::Button) {}

void SidebarRowAccessible::install() {
    // The static's initializer runs on the first call only, so every row may call install().
    static const bool installed = [] {
        QAccessible::installFactory(&sidebarRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The cast holds because the constructor accepts nothing but a QAbstractButton.
QAbstractButton* SidebarRowAccessible::row() const { return static_cast<QAbstractButton*>(widget()); }

QAccessible::Role SidebarRowAccessible::role() const {
    return row()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State SidebarRowAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (row()->isCheckable()) {
        state.checkable = true;
        state.checked = row()->isChecked();
    }
    state.pressed = row()->isDown();
    return state;
}

QStringList SidebarRowAccessible::actionNames() const {
    if (!row()->isEnabled()) return {};
    return {row()->isCheckable() ? toggleAction() : pressAction()};
}

void SidebarRowAccessible::doAction(const QString& actionName) {
    // A name that doesn't fit the row is ignored, such as the press action on a checkable one.
    if (row()->isEnabled() && actionNames().contains(actionName)) row()->click();
}

} // namespace glimmerdeck::ui
