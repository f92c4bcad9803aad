#pragma once

#include "support/EventLoopWait.h"

#include "library/ScreenshotSource.h"
#include "processing/ScreenshotAssetSet.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::processing::test {

// A file screenshot at "/shots/<name>"; nothing is read from disk.
inline library::ScreenshotSource fileShot(const QString& name, std::optional<qint64> fileSize = std::nullopt) {
    const QString path = QStringLiteral("/shots/") + name;
    return library::ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, fileSize, std::nullopt));
}

inline library::ScreenshotSource photoShot(const QString& localIdentifier) {
    library::PhotosAsset asset;
    asset.localIdentifier = localIdentifier;
    return library::ScreenshotSource(asset);
}

// The asset ids of a ScreenshotAssetSet or a list of screenshots, in order.
template <typename Screenshots> QStringList idsOf(const Screenshots& screenshots) {
    QStringList ids;
    for (const auto& source : screenshots) ids << source.id();
    return ids;
}

// Lets the main thread run what is already queued on it: tasks that start on the next turn, and
// coroutines resumed through the event loop. Everything the controllers do stays on this thread and
// moves only when the virtual clock advances or a gate opens, so a few turns reach a quiet state.
inline void runMainThreadTurns() {
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the main thread's queued work until `done` holds; false when it never does. Everything the
// fakes do runs on this thread, so no wall-clock wait is involved.
inline bool pumpUntil(const std::function<bool()>& done) { return glimmerdeck::test::waitUntil(done); }

} // namespace glimmerdeck::processing::test
