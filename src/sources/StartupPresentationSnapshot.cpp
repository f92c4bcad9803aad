#include "sources/StartupPresentationSnapshot.h"

namespace glimmerdeck::sources {

// Placeholder body, replaced by the startup presentation implementation.
StartupPresentationSnapshot::Configuration StartupPresentationSnapshot::makeConfiguration(const QList<QUrl>&,
                                                                                          const library::ViewMode&,
                                                                                          const std::optional<QUrl>&,
                                                                                          bool photosEnabled) {
    Configuration configuration;
    configuration.photosEnabled = photosEnabled;
    return configuration;
}

} // namespace glimmerdeck::sources
