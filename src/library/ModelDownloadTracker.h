#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace glimmerdeck::library {

// The model downloads in progress, by name (a model's or its owning service's), with their progress
// (0 when started). Main thread only; observers are told of every mutation through the two signals.
class ModelDownloadTracker : public QObject {
    Q_OBJECT

public:
    static ModelDownloadTracker& shared();

    QHash<QString, double> downloads() const { return m_downloads; }
    // Storing an equal dictionary tells nobody; a different one tells the observers.
    void setDownloads(const QHash<QString, double>& downloads);

    void beginDownload(const QString& name);
    void updateProgress(const QString& name, double progress);
    // Observers are told even when the name was absent.
    void finishDownload(const QString& name);
    void reset();

Q_SIGNALS:
    void downloadsWillChange();
    void downloadsDidChange();

private:
    template <typename F> void mutate(F change) {
        Q_EMIT downloadsWillChange();
        change(m_downloads);
        Q_EMIT downloadsDidChange();
    }

    QHash<QString, double> m_downloads;
};

} // namespace glimmerdeck::library
