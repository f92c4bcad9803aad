#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

// Placeholders until the Photos change observation lands.
void PhotoLibraryViewModel::handlePhotosLibraryChange() {}

void PhotoLibraryViewModel::stopObservingPhotosLibrary() {}

} // namespace glimmerdeck::ui
