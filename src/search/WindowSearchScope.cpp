#include "search/WindowSearchScope.h"

#include "library/ScreenshotScopeFilter.h"

namespace glimmerdeck::search {

library::ScreenshotSourceSet WindowSearchScope::assets() const {
    return library::filterSourcesByScopeAndFolder(libraryAssets, viewMode, selectedFolder, now);
}

} // namespace glimmerdeck::search
