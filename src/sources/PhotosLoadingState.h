#pragma once

#include <functional>
#include <optional>

namespace glimmerdeck::sources {

// How far a Photos paging step reaches: the next window of older screenshots, or the whole rest.
enum class PhotosPaginationMode { loadMore, loadAll };

// The flags derived from PhotosLoadingState, in the order a change reports them.
enum class PhotosLoadingFlag {
    isLoadingMorePhotos,
    activePhotosPaginationMode,
    canLoadMorePhotos,
    hasLoadedAllPhotos,
    isInitialPhotosLoad,
    hasCompletedFirstPhotosLoad,
    isStartupPhotosFetchActive,
    hasReceivedStartupPhotosBatch,
};

// One change of the Photos loading phases (PhotosLoadingState::apply gives each its steps).
struct PhotosLoadingChange {
    enum class Kind {
        beginPagination,
        setCanLoadMore,
        setLoadedAll,
        setInitialLoad,
        endPagination,
        beginStartupFetch,
        endStartupFetch,
        markStartupBatchReceived,
        resetStartupFetch,
        completeFirstLoad,
        resetFirstLoad,
    };

    Kind kind;
    std::optional<PhotosPaginationMode> mode; // beginPagination
    bool value = false;                       // the three setters

    static PhotosLoadingChange beginPagination(std::optional<PhotosPaginationMode> mode) {
        return {Kind::beginPagination, mode, false};
    }
    static PhotosLoadingChange setCanLoadMore(bool value) { return {Kind::setCanLoadMore, std::nullopt, value}; }
    static PhotosLoadingChange setLoadedAll(bool value) { return {Kind::setLoadedAll, std::nullopt, value}; }
    static PhotosLoadingChange setInitialLoad(bool value) { return {Kind::setInitialLoad, std::nullopt, value}; }
    static PhotosLoadingChange of(Kind kind) { return {kind, std::nullopt, false}; }
};

// Where the Photos side of the library view model stands in loading the Photos library: the paging
// and start-up phases. Changed only through apply, so that the derived flags report each change.
struct PhotosLoadingState {
    // loading(mode) while a paging step runs (its mode once known); finishing(mode) only in passing
    // while a step ends; idle otherwise.
    struct PaginationPhase {
        enum class Case { loading, finishing, idle };
        Case phase = Case::idle;
        std::optional<PhotosPaginationMode> mode;
        friend bool operator==(const PaginationPhase&, const PaginationPhase&) = default;
    };
    // Whether the start-up fetch runs, and whether it has delivered a batch.
    struct StartupPhase {
        bool fetching = false;
        bool receivedBatch = false;
        friend bool operator==(const StartupPhase&, const StartupPhase&) = default;
    };
    enum class FirstLoad { pending, completed };

    PaginationPhase pagination;
    StartupPhase startup;
    bool canLoadMore = false;
    bool loadedAll = false;
    bool initialLoad = true;
    FirstLoad firstLoad = FirstLoad::pending;

    bool isLoadingMorePhotos() const { return pagination.phase == PaginationPhase::Case::loading; }
    std::optional<PhotosPaginationMode> activePhotosPaginationMode() const {
        return pagination.phase == PaginationPhase::Case::idle ? std::nullopt : pagination.mode;
    }
    bool hasCompletedFirstPhotosLoad() const { return firstLoad == FirstLoad::completed; }

    // Applies the change step by step; after each step that changed its flag's value, `changed` is
    // called with that flag (the state then holds that step and those before it).
    using FlagChanged = std::function<void(PhotosLoadingFlag)>;
    void apply(const PhotosLoadingChange& change, const FlagChanged& changed = {});

    friend bool operator==(const PhotosLoadingState&, const PhotosLoadingState&) = default;
};

} // namespace glimmerdeck::sources
