#include "naming/ScreenshotRenamer.h"

namespace glimmerdeck::naming {

ScreenshotRenamer::Suggestion ScreenshotRenamer::defaultSuggestion(ScreenshotTitleServices services) {
    return [services = std::move(services)](QUrl file, CancellationToken token) {
        // Asked for every file, so a model that becomes available during a run serves the later files.
        return generateScreenshotTitle(std::move(file), availableTitleRequests(), services, std::move(token));
    };
}

} // namespace glimmerdeck::naming
