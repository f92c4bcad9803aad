#pragma once

#include <QWidget>

namespace glimmerdeck::ui {

// Takes a widget out of sight now and deletes it once control is back in the event loop. A widget is
// never deleted from inside a reaction to a signal of its own tree or of a model it shows: the button
// whose click led here, the focus it holds and the dialog around it may all still be walking the tree.
// Hiding first hands the focus on while the tree is whole; the parent is kept, so a parent deleted first
// takes the widget with it.
inline void retireWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

} // namespace glimmerdeck::ui
