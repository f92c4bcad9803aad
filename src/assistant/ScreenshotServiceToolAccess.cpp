// What the screenshot tools reach through the service: the loaded library, the search engine's view
// of a screenshot, its capture context and recognised text, the main window and the clipboard.
#include "assistant/ScreenshotService.h"
#include "core/AsyncKit.h"

namespace glimmerdeck::assistant {

// These methods are coroutines that forward to a dependency. Arguments are taken by value so that
// they live in the coroutine frame and survive a suspension after the caller's own copies are
// gone.
QCoro::Task<QList<library::ScreenshotSource>> ScreenshotService::loadedSources() const {
    co_return co_await m_dependencies.library->allSources();
}

QCoro::Task<library::SearchResult> ScreenshotService::engineSearchResult(library::ScreenshotSource source) const {
    co_return co_await m_dependencies.library->makeSearchResult(std::move(source));
}

QCoro::Task<std::optional<sources::ScreenshotContext>> ScreenshotService::captureContext(QString assetId) const {
    co_return co_await m_dependencies.metadata->captureContext(std::move(assetId));
}

QCoro::Task<std::optional<QString>> ScreenshotService::cachedText(QString assetId) const {
    co_return co_await m_dependencies.metadata->ocrText(std::move(assetId));
}

// Returns no text; cachedText reads from the same metadata dependency.
QCoro::Task<> ScreenshotService::recognizeAndCacheText(library::ScreenshotSource source) const {
    co_await m_dependencies.metadata->recognizeAndCacheText(std::move(source));
}

QCoro::Task<> ScreenshotService::openInMainWindow(QString assetId) const {
    // The lambda holds its own shared pointer and a copy of the ID, so neither depends on this
    // service while the call waits for the main thread, where Qt window work has to run.
    std::shared_ptr<ScreenshotOpening> opening = m_dependencies.opening;
    auto open = runOn(Executor::mainThread(), [opening, assetId] { opening->openScreenshot(assetId); });
    co_await std::move(open);
}

QCoro::Task<bool> ScreenshotService::copyToClipboard(QString text) const {
    std::shared_ptr<ScreenshotClipboardWriting> clipboard = m_dependencies.clipboard;
    auto write = runOn(Executor::mainThread(), [clipboard, text] { return clipboard->writeText(text); });
    // Passes on what writeText reported, so the caller can tell a failed copy from a successful
    // one.
    co_return co_await std::move(write);
}

} // namespace glimmerdeck::assistant
