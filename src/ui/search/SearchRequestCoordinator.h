#pragma once

#include "core/TaskHandle.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// Why a search request runs. Only `debounced` and `submitted` run the semantic and visual stages;
// `liveTyping` and `refresh` keep the previous slow-stage results on screen through their fast stage.
enum class SearchRequestKind : std::uint8_t { liveTyping = 0, debounced = 1, submitted = 2, refresh = 3 };

constexpr bool runsSlowStages(SearchRequestKind kind) {
    return kind == SearchRequestKind::debounced || kind == SearchRequestKind::submitted;
}
constexpr bool keepsPreviousSlowStageResults(SearchRequestKind kind) {
    return kind == SearchRequestKind::liveTyping || kind == SearchRequestKind::refresh;
}

// The request state of one window's search and the handles of its delayed and running tasks. The
// search view model drives it; the class itself only makes the execution transitions. Main thread.
class SearchRequestCoordinator {
public:
    struct Request {
        QUuid id;
        bool runsSlowStages = false;

        friend bool operator==(const Request&, const Request&) = default;
    };

    // Where the current request is; `request` is absent exactly when idle.
    struct Execution {
        enum class Kind { prepared, active, complete, idle };
        Kind kind = Kind::idle;
        std::optional<Request> request;

        friend bool operator==(const Execution&, const Execution&) = default;
    };

    enum class Spinner { hidden, visible };
    // The kind says whether the refining indication is on; the spinner changes independently of it.
    struct Presentation {
        enum class Kind { primary, visualRefinement };
        Kind kind = Kind::primary;
        Spinner spinner = Spinner::hidden;

        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    enum class InputFlow { submitted, liveTyping };
    enum class Corpus { ready, pending };

    struct State {
        Execution execution;
        Presentation presentation;
        InputFlow input = InputFlow::submitted;
        Corpus corpus = Corpus::ready;
        // A refresh deferred until the running full request for the same text completes.
        std::optional<QString> pendingAssetSyncRefreshQuery;
        // The query to submit again when the window's scene is bound again.
        std::optional<QString> sceneResumeQuery;
    };

    std::shared_ptr<TaskHandle> searchTask;
    std::shared_ptr<TaskHandle> debouncedSearchTask;
    std::shared_ptr<TaskHandle> spinnerDelayTask;
    std::shared_ptr<TaskHandle> liveTypingSearchTask;
    std::shared_ptr<TaskHandle> liveTypingSettleTask;
    std::shared_ptr<TaskHandle> coalescedUpdateTask;
    State state;
    // The query of the last request that completed and was presented; empty when none.
    QString lastExecutedQuery;
    std::shared_ptr<TaskHandle> assetSyncFlushTask;

    // A request replaces an active one as active, anything else as prepared.
    void prepareRequest(const QUuid& id, bool runsSlowStages);
    // Both keep the current request and do nothing while idle.
    void markActive();
    void markComplete();
    // Cancels and drops every task and returns to rest; the presentation and the corpus stay.
    void reset();

    std::optional<QUuid> currentRequestID() const;
    bool currentRequestRunsSlowStages() const;
};

} // namespace glimmerdeck::ui
