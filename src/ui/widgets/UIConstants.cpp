/*
 * Reads the scale afresh on each call, so the result can change when the focus moves to another
 * screen.
 */
#include "ui/widgets/UIConstants.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace glimmerdeck::ui {

double UIConstants::displayScale() {
    if (const QWindow* window = QGuiApplication::focusWindow()) return window->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
}

} // namespace glimmerdeck::ui
