#pragma once

#include <QUrl>

namespace glimmerdeck::library {

// The main window's view selection; folder carries the URL of a watched folder.
struct ViewMode {
    enum class Case { folder, allScreenshots, photosLibrary, recent };
    Case kind = Case::allScreenshots;
    QUrl folderURL;

    static ViewMode folder(QUrl url) { return {Case::folder, std::move(url)}; }
    static ViewMode allScreenshots() { return {Case::allScreenshots, {}}; }
    static ViewMode photosLibrary() { return {Case::photosLibrary, {}}; }
    static ViewMode recent() { return {Case::recent, {}}; }

    // The case and, for a folder, its URL (the URL of the other cases stays empty).
    friend bool operator==(const ViewMode&, const ViewMode&) = default;
};

} // namespace glimmerdeck::library
