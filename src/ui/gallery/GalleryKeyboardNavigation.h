#pragma once

#include "library/ScreenshotSourceSet.h"

#include <Qt>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace glimmerdeck::ui {

class SelectionViewModel;

// What the gallery's keys do. The arrows step a single selection through the shown screenshots in
// display order (Up and Left back, Down and Right on; never by rows), clamped to the ends; Return or
// Enter opens the one selected screenshot. A key with Shift, Ctrl, Alt or Meta, any other key, a held
// Return, and a key there is nothing to act on for are left unhandled, so the caller passes them on.
// Holds no widget: the grid view feeds it, asks it in keyPressEvent and lets it apply focus requests.
// Main thread only.
class GalleryKeyboardNavigation {
public:
    using OpenScreenshot = std::function<void(const library::ScreenshotSource&)>;

    // The modifiers that make a key someone else's; keypad and group-switch flags do not.
    static constexpr Qt::KeyboardModifiers blockingModifiers =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

    // Starts disabled, with focus request 0 and no request carried out.
    GalleryKeyboardNavigation(SelectionViewModel& selection, OpenScreenshot openScreenshot);

    // The screenshots the grid shows, in display order.
    void setAssets(library::ScreenshotSourceSet assets) { m_assets = std::move(assets); }
    const library::ScreenshotSourceSet& assets() const { return m_assets; }
    // Disabled, the view refuses focus and every key goes on; focus requests wait until enabled.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // A counter the owner raises to ask for keyboard focus; 0 is no explicit request.
    void setFocusRequest(int request) { m_focusRequest = request; }

    // Whether the key was handled; unhandled keys belong to the caller's base class.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat);
    bool handleKeyPress(const QKeyEvent& event);

    // Brings `view` in line: it takes focus (StrongFocus) only while enabled, and a focus request not
    // yet carried out gives it the focus once it is shown. Request 0 leaves the focus with a text
    // field being edited; any raised request takes it from one. A request is recorded as carried out
    // only when the window's focus moved to `view`, so one that could not be is tried at the next
    // call. The grid calls this after every update and when it is shown.
    void applyFocusRequest(QWidget& view);

    // -1 for Left and Up, +1 for every other key; callers filter keys and modifiers first.
    static int step(int key);

private:
    bool stepSelection(int step);
    bool openSelected();

    SelectionViewModel& m_selection;
    OpenScreenshot m_openScreenshot;
    library::ScreenshotSourceSet m_assets;
    bool m_enabled = false;
    int m_focusRequest = 0;
    std::optional<int> m_appliedFocusRequest;
};

} // namespace glimmerdeck::ui
