#pragma once

#include <QString>

namespace glimmerdeck::library {

// The app's support folder, where the cache database lives.
QString applicationSupportDirectory();

} // namespace glimmerdeck::library
