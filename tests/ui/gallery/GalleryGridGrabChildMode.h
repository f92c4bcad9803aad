#pragma once

#include <QString>

namespace glimmerdeck::ui::test {

// "--gallery-grid-grab <folder>": a grid of 500 generated screenshots of mixed shapes on the X display of
// the environment, at the scale QT_SCALE_FACTOR gives, grabbed to <folder>/<name>.png scrolled to the
// top, the middle and the end, and with its first 8 items in a dark palette ("dark-few"). Prints one line per grab:
// "grab <name> <pixel width>x<pixel height> ratio <device pixel ratio> cells <n> mismatches <m>", where
// the cells are those wholly inside the viewport and a mismatch is one whose centre pixel is not its
// picture's colour. Returns the process's exit code.
int runGalleryGridGrab(int argc, char** argv);

inline const char* const galleryGridGrabMode = "--gallery-grid-grab";

} // namespace glimmerdeck::ui::test
