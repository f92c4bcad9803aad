/*
 * Moves the loading state through one change at a time and reports each derived flag right after
 * the field behind it has moved. A change that touches two flags does so in two steps, so a
 * callback reading the state sees the first step done and the second still to come. A step that
 * would leave its flag as it is stays silent, so repeating a change reports nothing.
 */
#include "sources/PhotosLoadingState.h"

namespace glimmerdeck::sources {

void PhotosLoadingState::apply(const PhotosLoadingChange& change, const FlagChanged& changed) {
    using Case = PaginationPhase::Case;
    using Kind = PhotosLoadingChange::Kind;
    const auto report = [&changed](PhotosLoadingFlag flag) {
        // The callback is empty by default, and calling an empty std::function throws
        // std::bad_function_call.
        if (changed) changed(flag);
    };
    const auto setFlag = [&report](bool& field, bool value, PhotosLoadingFlag flag) {
        if (field == value) return;
        field = value;
        report(flag);
    };
    const auto endStartupFetch = [this, &report] {
        if (!startup.fetching) return;
        startup.fetching = false;
        report(PhotosLoadingFlag::isStartupPhotosFetchActive);
    };

    switch (change.kind) {
    case Kind::beginPagination:
        if (pagination.phase != Case::loading) {
            pagination.phase = Case::loading;
            report(PhotosLoadingFlag::isLoadingMorePhotos);
        }
        // The phase is loading by now, so this compares the stored mode. Starting loadAll from
        // idle gives two reports; switching a running loadMore to loadAll gives the mode report
        // alone.
        if (activePhotosPaginationMode() != change.mode) {
            pagination = {Case::loading, change.mode};
            report(PhotosLoadingFlag::activePhotosPaginationMode);
        }
        break;
    case Kind::setCanLoadMore:
        setFlag(canLoadMore, change.value, PhotosLoadingFlag::canLoadMorePhotos);
        break;
    case Kind::setLoadedAll:
        setFlag(loadedAll, change.value, PhotosLoadingFlag::hasLoadedAllPhotos);
        break;
    case Kind::setInitialLoad:
        setFlag(initialLoad, change.value, PhotosLoadingFlag::isInitialPhotosLoad);
        break;
    case Kind::endPagination:
        if (pagination.phase == Case::loading) {
            // With a mode, finishing lets activePhotosPaginationMode() still answer it during this
            // report; the next step clears it. Without one, the phase goes straight to idle with a
            // single report.
            pagination.phase = pagination.mode ? Case::finishing : Case::idle;
            report(PhotosLoadingFlag::isLoadingMorePhotos);
        }
        if (pagination.phase == Case::finishing) {
            pagination = {};
            report(PhotosLoadingFlag::activePhotosPaginationMode);
        }
        break;
    case Kind::beginStartupFetch:
        if (!startup.fetching) {
            startup.fetching = true;
            report(PhotosLoadingFlag::isStartupPhotosFetchActive);
        }
        // Done even when a fetch already runs, so each begin forgets an earlier batch;
        // endStartupFetch keeps it.
        setFlag(startup.receivedBatch, false, PhotosLoadingFlag::hasReceivedStartupPhotosBatch);
        break;
    case Kind::endStartupFetch:
        endStartupFetch();
        break;
    case Kind::markStartupBatchReceived:
        setFlag(startup.receivedBatch, true, PhotosLoadingFlag::hasReceivedStartupPhotosBatch);
        break;
    case Kind::resetStartupFetch:
        endStartupFetch();
        setFlag(startup.receivedBatch, false, PhotosLoadingFlag::hasReceivedStartupPhotosBatch);
        break;
    case Kind::completeFirstLoad:
        if (firstLoad == FirstLoad::pending) {
            firstLoad = FirstLoad::completed;
            report(PhotosLoadingFlag::hasCompletedFirstPhotosLoad);
        }
        break;
    case Kind::resetFirstLoad:
        if (firstLoad == FirstLoad::completed) {
            firstLoad = FirstLoad::pending;
            report(PhotosLoadingFlag::hasCompletedFirstPhotosLoad);
        }
        break;
    }
}

} // namespace glimmerdeck::sources
