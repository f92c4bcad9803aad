#pragma once

#include <cstdint>

namespace glimmerdeck::processing {

// How far the sources' own fetching has come. The activity is two Booleans: fetching (true only for
// `fetching`) and expecting another batch (the flag of `fetching`, true for `awaitingBatch`).
struct SourceLoadingState {
    enum class Activity { fetching, idle, awaitingBatch };

    Activity activity = Activity::idle;
    bool expectsAnotherBatch = false; // meaningful with `fetching` only
    // The Photos library's most recent two years are being fetched.
    bool initialWindow = false;
    // Screenshots older than that window are being fetched.
    bool olderWindow = false;
    // The whole history is being loaded.
    bool fullHistory = false;

    bool isFetching() const { return activity == Activity::fetching; }
    bool expectsAnother() const {
        return activity == Activity::awaitingBatch || (activity == Activity::fetching && expectsAnotherBatch);
    }
    // The activity made of the two parts.
    void setParts(bool fetching, bool expectsAnother);

    friend bool operator==(const SourceLoadingState& a, const SourceLoadingState& b) {
        return a.isFetching() == b.isFetching() && a.expectsAnother() == b.expectsAnother() &&
               a.initialWindow == b.initialWindow && a.olderWindow == b.olderWindow && a.fullHistory == b.fullHistory;
    }
};

// A change of SourceLoadingState as one byte: the kind in the top three bits, the value in the lowest.
enum class SourceLoadingChange : std::uint8_t {
    setFetchingFalse = 0,
    setFetchingTrue = 1,
    setInitialWindowFalse = 32,
    setInitialWindowTrue = 33,
    setOlderWindowFalse = 64,
    setOlderWindowTrue = 65,
    setFullHistoryFalse = 96,
    setFullHistoryTrue = 97,
    setExpectsAnotherBatchFalse = 128,
    setExpectsAnotherBatchTrue = 129,
    finishFetchingKeepingWindows = 160,
    finishFetchingClearingWindows = 161,
    clearWindows = 192,
};

} // namespace glimmerdeck::processing
