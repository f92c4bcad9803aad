#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace glimmerdeck::ui {

// One entry of the share menu: a way to hand screenshot files to something outside the app.
struct ShareTarget {
    // Files as local file URLs, in the order they were offered.
    using Share = std::function<void(const QList<QUrl>& files)>;

    QString title;
    QString iconName; // an icon-theme name; empty for none
    // Runs on the main thread when the entry is picked and returns at once: whatever it starts
    // (a decode, a child process, a bus call) finishes on its own, even after the menu is gone.
    Share share;
};

} // namespace glimmerdeck::ui
