#pragma once

namespace glimmerdeck::ui {

// Values the views share that depend on where the app is shown.
struct UIConstants {
    // The device pixel ratio of the window with the keyboard focus, else of the primary screen, else
    // 1.0: images are sized in pixels by it. Main thread only.
    static double displayScale();
};

} // namespace glimmerdeck::ui
