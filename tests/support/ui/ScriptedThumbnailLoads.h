/*
 * Stands in for a thumbnail loader's full load. The function given to the loader records each
 * request and then suspends on a shared result. A test ends the load by its index, or the token
 * ends it as cancelled. Both ways raise a shared flag, which the finishing call waits for on the
 * event loop. Loads are appended as they start, so index 0 is the first one.
 */
#pragma once

#include "support/EventLoopWait.h"

#include "core/SharedResult.h"
#include "library/ImageLoadResult.h"
#include "ui/images/ScreenshotThumbnailLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui::test {

// Full thumbnail loads that wait until the test finishes them; a cancelled one ends as the
// library's does.
class ScriptedThumbnailLoads {
public:
    struct Call {
        QString assetID;
        QSizeF size;
        library::ScreenshotSource::PreviewCallback onPreview;
        CancellationToken token;
        std::shared_ptr<SharedResult<library::ImageLoadResult>> result;
        std::shared_ptr<bool> ended;
    };

    // The returned function holds a plain pointer to this object, so this object must outlive the
    // loader's use of it.
    ScreenshotThumbnailLoader::FullLoad function() {
        return [this](library::ScreenshotSource asset, QSizeF size, library::ScreenshotSource::PreviewCallback onPreview,
                      CancellationToken token) { return load(std::move(asset), size, std::move(onPreview), std::move(token)); };
    }

    // Ends call `index` and lets the loader handle it.
    void finish(std::size_t index, library::ImageLoadResult result) {
        calls.at(index).result->setValue(std::move(result));
        // The wait owns a copy of the flag pointer, so a load that starts meanwhile and grows
        // `calls` can't invalidate it.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([ended = calls.at(index).ended] { return *ended; }));
    }

    std::vector<Call> calls;

private:
    QCoro::Task<library::ImageLoadResult> load(library::ScreenshotSource asset, QSizeF size,
                                               library::ScreenshotSource::PreviewCallback onPreview,
                                               CancellationToken token) {
        auto result = std::make_shared<SharedResult<library::ImageLoadResult>>();
        auto ended = std::make_shared<bool>(false);
        // Recorded before the first suspension, so the test finds the call as soon as the load has
        // started.
        calls.push_back({asset.id(), size, std::move(onPreview), token, result, ended});
        std::optional<library::ImageLoadResult> outcome;
        try {
            auto waiting = result->result(token);
            outcome = co_await std::move(waiting);
        } catch (const CancellationError&) {
            outcome = library::ImageLoadResult::cancelled();
        }
        *ended = true;
        co_return *outcome;
    }
};

} // namespace glimmerdeck::ui::test
