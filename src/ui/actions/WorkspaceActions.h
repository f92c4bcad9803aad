#pragma once

#include <QList>
#include <QUrl>

#include <functional>

namespace glimmerdeck::ui {

// What the views ask of the desktop: open an address with its default application and show files
// selected in the file manager. Both are called on the main thread and return at once.
struct WorkspaceActions {
    // Whether a handler accepted the address.
    std::function<bool(const QUrl& url)> open;
    // One file-manager window with exactly these items selected.
    std::function<void(const QList<QUrl>& urls)> reveal;
};

} // namespace glimmerdeck::ui
