#include "library/ModelDownloadTracker.h"

namespace glimmerdeck::library {

ModelDownloadTracker& ModelDownloadTracker::shared() {
    static auto* tracker = new ModelDownloadTracker();
    return *tracker;
}

void ModelDownloadTracker::setDownloads(const QHash<QString, double>& downloads) {
    if (downloads == m_downloads) {
        m_downloads = downloads;
        return;
    }
    mutate([&](auto& current) { current = downloads; });
}

void ModelDownloadTracker::beginDownload(const QString& name) {
    mutate([&](auto& current) { current.insert(name, 0.0); });
}

void ModelDownloadTracker::updateProgress(const QString& name, double progress) {
    mutate([&](auto& current) { current.insert(name, progress); });
}

void ModelDownloadTracker::finishDownload(const QString& name) {
    mutate([&](auto& current) { current.remove(name); });
}

void ModelDownloadTracker::reset() {
    mutate([](auto& current) { current.clear(); });
}

} // namespace glimmerdeck::library
