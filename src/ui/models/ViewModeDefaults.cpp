/*
 * Stores the view mode as one settings word and reads it back; in both directions whatever is not
 * recent or photos library becomes all screenshots.
 */
#include "ui/models/ViewModeDefaults.h"

#include "core/Settings.h"

namespace glimmerdeck::ui {

namespace {

const QString selectedViewModeKey = QStringLiteral("SelectedViewMode");
const QString recentWord = QStringLiteral("recent");
const QString allScreenshotsWord = QStringLiteral("allScreenshots");
const QString photosLibraryWord = QStringLiteral("photosLibrary");

} // namespace

library::ViewMode restoreViewModeFromDefaults(const Settings& settings) {
    const QString word = settings.stringValue(selectedViewModeKey).value_or(QString());
    if (word == recentWord) return library::ViewMode::recent();
    if (word == photosLibraryWord) return library::ViewMode::photosLibrary();
    // Reached for the stored "allScreenshots" and also for an absent or unknown word. The
    // comparisons are case-sensitive, so "Recent" ends here too.
    return library::ViewMode::allScreenshots();
}

void saveViewModeToDefaults(const library::ViewMode& mode, Settings& settings) {
    using Case = library::ViewMode::Case;
    // A folder mode matches neither test and takes the last word, so its folder is lost on the
    // next restore.
    const QString word = mode.kind == Case::recent          ? recentWord
                         : mode.kind == Case::photosLibrary ? photosLibraryWord
                                                            : allScreenshotsWord;
    settings.setString(selectedViewModeKey, word);
}

} // namespace glimmerdeck::ui
