#include "GalleryGridGrabChildMode.h"

#include <cstdlib>
#include <cstring>

namespace glimmerdeck::test {

// The ui tests' own child processes, started again from this executable in a mode of their own.
bool runChildMode(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], ui::test::galleryGridGrabMode) == 0) {
        std::exit(ui::test::runGalleryGridGrab(argc, argv));
    }
    return false;
}

} // namespace glimmerdeck::test
