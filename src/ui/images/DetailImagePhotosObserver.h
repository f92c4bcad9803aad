#pragma once

#include "library/PhotosAsset.h"
#include "library/PhotosLibraryService.h"
#include "platform/photos/PhotoLibraryChangeObserver.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace glimmerdeck::ui {

// Remembers the Photos items that the detail image loads fetched, for the ids it is told to watch, and
// reports which of them a change of the photo library touched.
//
// The library only says that something changed, so an item counts as touched when a fresh fetch
// finds it gone or with another creation date, pixel size or content revision (a file rewritten in
// place with the same date and size has a new one, where the library tells it).
//
// Threads: record() comes from the image loading, photoLibraryDidChange() from a thread of the
// provider, the watch list and the callback from the main thread; all meet under one lock. The
// callback is called after the lock is released.
class DetailImagePhotosObserver final : public library::ResolvedAssetRegistry, public platform::PhotoLibraryChangeObserver {
public:
    using Changed = std::function<void(const QSet<QString>& assetIDs)>;
    // The item with exactly this local identifier as the library has it now, or nothing.
    using Fetch = std::function<std::optional<library::PhotosAsset>(const QString& localIdentifier)>;

    // `fetch` empty: library::PhotosAsset::fetch from the Photos service installed at the time.
    explicit DetailImagePhotosObserver(Fetch fetch = {});

    // Keeps `asset` when its id ("photos://" + local identifier) is watched.
    void record(const library::PhotosAsset& asset) override;
    void photoLibraryDidChange() override;

    // The ids to watch; recorded items of other ids are forgotten.
    void setWatched(QSet<QString> assetIDs);
    void setChanged(Changed changed);

private:
    const Fetch m_fetch;
    std::mutex m_mutex;
    QSet<QString> m_watched;
    QHash<QString, library::PhotosAsset> m_assets;
    Changed m_changed;
};

} // namespace glimmerdeck::ui
