#include "sources/LibrarySession.h"

namespace glimmerdeck::sources {

// Placeholder bodies, replaced by the startup presentation implementation.
void LibrarySession::schedulePresentationSave(library::ScreenshotSourceSet, library::ViewMode, std::optional<QUrl>) {}
void LibrarySession::beginPresentation(bool, const library::ViewMode&, const std::optional<QUrl>&, PreviewHandler) {}
void LibrarySession::startStartupBrowse(const SavedFolderLaunchScan&, const library::ViewMode&,
                                        const std::optional<QUrl>&) {}
void LibrarySession::cancelStartupPreviews() {}
void LibrarySession::completePresentationScan(const SavedFolderLaunchScan&, const QUuid&, const QUuid&) {}

} // namespace glimmerdeck::sources
