#pragma once

#include <QString>

#include <functional>

namespace glimmerdeck {

// Levels of the processor kit's logger, declared in this order.
enum class KitLogLevel { debug, error, info, warning };

// What the app installs into the kit's logger at launch.
using KitLogHandler = std::function<void(KitLogLevel, const QString&)>;

} // namespace glimmerdeck
