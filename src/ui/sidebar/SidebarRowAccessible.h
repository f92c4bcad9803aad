#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace glimmerdeck::ui {

// How assistive technology reads a painted sidebar row: one element, without children (its spinner
// and symbols are decoration), named by the row's accessible name. A plain row is a button whose
// press clicks it; a switch row is a check box, checked while on, whose toggle clicks it, so that it
// asks its owner rather than flipping itself. The action runs at once, not on a delayed click.
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(QAbstractButton* row);

    // Registers the factory for the sidebar's rows; the rows call it on construction.
    static void install();

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QAbstractButton* row() const;
};

} // namespace glimmerdeck::ui
