#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

PhotoLibraryViewModel::PhotoLibraryViewModel(QObject* parent) : QObject(parent) {}

} // namespace glimmerdeck::ui
