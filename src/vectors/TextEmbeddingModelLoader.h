#pragma once

#include "core/CancellationToken.h"
#include "core/ModelInferenceCoordinator.h"
#include "core/Settings.h"
#include "core/SharedResult.h"
#include "core/TaskScope.h"
#include "kit/TextEmbeddingProcessor.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {

// The load of the text-embedding model: one shared load for every caller; three counted failures
// in a row disable loading until the state is settled anew (a reset). A load disowned by
// invalidate() counts nothing and leaves nothing loaded; cancellations are not counted either.
// Load progress reaches the readiness callback on the main thread, only from the load that owns it.
//
// Part of the semantic search service: touched on the service's thread only.
class TextEmbeddingModelLoader {
public:
    // The readiness entry the progress is reported under, and the setting a successful load sets.
    static inline const QString serviceName = QStringLiteral("SemanticSearchService");
    static inline const QString hasEmbeddingsKey = QStringLiteral("SemanticSearchService.hasEmbeddings");

    struct ModelLoadFailure {
        std::exception_ptr error;
        QString description;
        std::int64_t count = 0;
    };
    enum class SettledKind { unloaded, loaded, failed, disabled };
    struct SettledState {
        SettledKind kind = SettledKind::unloaded;
        std::int64_t unloadedFailureCount = 0;   // unloaded
        std::optional<ModelLoadFailure> failure; // loaded: the previous failure; failed, disabled: theirs
    };
    struct LoadToken {
        std::uint64_t generation = 0;
        QUuid id;
        friend bool operator==(const LoadToken&, const LoadToken&) = default;
    };
    struct LoadTask {
        CancellationSource cancellation;
        std::shared_ptr<SharedResult<void>> done = std::make_shared<SharedResult<void>>();
    };
    struct LoadingAttempt {
        LoadToken token;
        std::shared_ptr<LoadTask> task;
    };
    // The settled state, wrapped by a load in progress.
    struct ModelLoadState {
        SettledState settled;
        std::optional<LoadingAttempt> loading;

        bool isLoaded() const { return settled.kind == SettledKind::loaded; }
        bool isDisabled() const { return settled.kind == SettledKind::disabled; }
        std::int64_t failureCount() const;
        std::optional<ModelLoadFailure> lastFailure() const;
    };

    struct Dependencies {
        ModelInferenceCoordinator& inferenceCoordinator;
        TaskScope& tasks; // the owner's: load attempts run there, and cancelling it cancels them
        std::shared_ptr<TextEmbeddingProcessor> processor;
        std::shared_ptr<Settings> settings;
        // Called on the main thread.
        std::function<void(QString name)> beginDownload;
        std::function<void(QString name)> finishDownload;
        std::function<void(QString service, double fraction)> updateLoadProgress;
    };

    explicit TextEmbeddingModelLoader(Dependencies dependencies);

    // Returns once the model is loaded, joining a load in flight. Throws the load's error (a
    // disabled loader: the error that disabled it) and CancellationError when the load was disowned.
    QCoro::Task<> load();
    // Disowns the load in flight, cancels it and waits until it has ended.
    QCoro::Task<> invalidate();
    const ModelLoadState& state() const { return m_state; }
    // Replaces the settled state (after the service unloaded the model).
    void settle(SettledState settled) { m_state.settled = std::move(settled); }

private:
    class Publisher;

    QCoro::Task<> runAttempt(LoadToken token, std::shared_ptr<LoadTask> task, CancellationToken stop);
    QCoro::Task<> performLoad(LoadToken token, CancellationToken cancellation);
    bool isCurrent(const LoadToken& token) const;
    void postToMain(std::function<void(Publisher&)> fn) const;

    Dependencies m_deps;
    std::shared_ptr<Publisher> m_publisher; // touched on the main thread only
    ModelLoadState m_state;
    std::uint64_t m_ownershipGeneration = 0;
    std::optional<LoadToken> m_activeToken;
};

} // namespace glimmerdeck
