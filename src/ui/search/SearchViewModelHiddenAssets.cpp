/*
 * Keeps the window's set of hidden ids up to date from two sides: single marks made in the window,
 * and whole loads from the store. A load runs as a task that can be cancelled and replaces the
 * entire set when a read succeeds. One load at a time is current, since starting another cancels
 * the one before. The model may be destroyed while a load is suspended, so the coroutine checks
 * for that after each wait.
 */
#include "ui/search/SearchViewModel.h"

#include "core/GlimmerdeckError.h"
#include "logging/AppLogger.h"

#include <QPointer>

#include <exception>

namespace glimmerdeck::ui {

namespace {

QString describeLoadFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const GlimmerdeckError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

void SearchViewModel::updateHiddenStatus(const QString& assetID, bool hidden) {
    // Edits a copy and hands it to the setter, which can then compare old and new and notify on a
    // real change.
    QSet<QString> ids = m_hiddenAssetIds;
    if (hidden) ids.insert(assetID);
    else ids.remove(assetID);
    setHiddenAssetIds(std::move(ids));
    ++m_hiddenStatusVersion;
    Q_EMIT hiddenStatusVersionChanged();
}

void SearchViewModel::loadHiddenAssetIds() {
    if (m_hiddenAssetIdsLoadTask) m_hiddenAssetIdsLoadTask->cancel();
    m_hiddenAssetIdsLoadTask = TaskHandle::start(
        [self = QPointer<SearchViewModel>(this)](CancellationToken token) {
            // The lambda has to return a task in both cases, so a model already gone yields a
            // coroutine that ends at once.
            return self ? self->loadHiddenAssetIdsWithRetries(std::move(token))
                        : []() -> QCoro::Task<> { co_return; }();
        });
}

// A failed read keeps the ids known so far: an empty set would show every hidden screenshot again.
QCoro::Task<> SearchViewModel::loadHiddenAssetIdsWithRetries(CancellationToken token) {
    const QPointer<SearchViewModel> self(this);
    // Repository and clock are held in the coroutine's own frame, so both outlive the model if it
    // goes during a wait.
    const std::shared_ptr<search::HiddenAssetsPersisting> repository = m_dependencies.hiddenAssets;
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    for (std::size_t attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        QSet<QString> loaded;
        try {
            auto loading = repository->loadHiddenAssetIds();
            loaded = co_await std::move(loading);
        } catch (...) {
            // C++ forbids co_await inside a catch handler, so the failure is carried out and the
            // wait happens further down.
            failure = std::current_exception();
        }
        // Tested before the outcome is looked at, so a cancelled load neither writes the set nor
        // logs an error nor retries.
        if (!self || token.isCancelled()) co_return;
        if (!failure) {
            setHiddenAssetIds(std::move(loaded));
            AppLogger::debug(QStringLiteral("Loaded %1 hidden asset IDs").arg(m_hiddenAssetIds.size()),
                             AppLogger::Category::appLifecycle);
            co_return;
        }
        AppLogger::log(LoggingConfig::LogLevel::error,
                       QStringLiteral("Failed to load hidden asset IDs: ") + describeLoadFailure(failure),
                       AppLogger::Category::appLifecycle);
        // Attempts 0, 1 and 2 are followed by waits of 1, 2 and 4 s; when attempt 3 fails, the
        // index equals the array size 3 and the load ends after four reads.
        if (attempt == hiddenAssetIdsRetryDelays.size()) co_return;
        auto waiting = clock->sleep(hiddenAssetIdsRetryDelays[attempt], token);
        co_await std::move(waiting);
        if (!self) co_return;
    }
}

} // namespace glimmerdeck::ui
