#include "sources/StartupBrowsePreview.h"

namespace glimmerdeck::sources {

// Placeholder body, replaced by the startup presentation implementation.
StartupBrowsePreview::Scope StartupBrowsePreview::makeScope(const library::ViewMode&, const std::optional<QUrl>& folder) {
    return Scope{folder, false, std::nullopt};
}

} // namespace glimmerdeck::sources
