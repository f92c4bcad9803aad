#include "ui/actions/ScreenshotDragXdndChildMode.h"
#include "ui/gallery/GalleryGridGrabChildMode.h"

#include <cstdlib>
#include <cstring>

namespace glimmerdeck::test {

// The ui tests' own child processes, started again from this executable in a mode of their own.
bool runChildMode(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], ui::test::galleryGridGrabMode) == 0) {
        std::exit(ui::test::runGalleryGridGrab(argc, argv));
    }
    if (argc >= 4 && std::strcmp(argv[1], ui::test::screenshotDragSourceMode) == 0) {
        std::exit(ui::test::runScreenshotDragSource(argc, argv));
    }
    if (argc >= 2 && std::strcmp(argv[1], ui::test::screenshotDropReceiverMode) == 0) {
        std::exit(ui::test::runScreenshotDropReceiver(argc, argv));
    }
    return false;
}

} // namespace glimmerdeck::test
