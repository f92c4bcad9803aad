#include "app/DefaultSources.h"

#include "core/Settings.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "sources/BookmarkHelper.h"
#include "sources/DesktopSourceAccess.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"

namespace glimmerdeck::app {

void writeDefaultSources(Settings& settings) {
    settings.setBool(sources::PhotosProviderLibraryService::enabledKey, true);
    if (const auto desktop = sources::DesktopSourceAccess::desktopDirectoryURL()) {
        try {
            settings.setData(sources::ScreenshotLibrary::desktopFolderBookmarkKey,
                             sources::BookmarkHelper::folderBookmarkData(*desktop));
            settings.setString(sources::ScreenshotLibrary::desktopFolderPathKey, desktop->toLocalFile());
        } catch (const platform::FolderBookmarkError&) {
            // No Desktop folder to keep: the photo library folder is the only default source.
        }
    }
}

} // namespace glimmerdeck::app
