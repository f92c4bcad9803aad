#pragma once

namespace glimmerdeck::sources {

// Where the Photos side of the library view model stands in loading the Photos library.
struct PhotosLoadingState {
    enum class Pagination { idle, loading };
    enum class Startup { pending, running, finished };
    enum class FirstLoad { pending, running, finished };

    Pagination pagination = Pagination::idle;
    Startup startup = Startup::pending;
    bool canLoadMore = false;
    bool loadedAll = false;
    bool initialLoad = true;
    FirstLoad firstLoad = FirstLoad::pending;

    friend bool operator==(const PhotosLoadingState&, const PhotosLoadingState&) = default;
};

} // namespace glimmerdeck::sources
