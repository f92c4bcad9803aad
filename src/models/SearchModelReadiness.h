#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::models {

// How far the local model behind one kind of search is, in the words the user is told. The app's
// status line and the assistant's status tool both word it through notice(), so they always agree.
struct SearchModelStatus {
    // Semantic search rests on the text-embedding model, visual (appearance) search on SigLIP 2.
    enum class Search { semantic, visual };
    enum class Phase {
        ready,        // usable now, or set up on an earlier run and loaded by its first use
        notInstalled, // no usable model files; `failure` says why when fetching them failed
        notLoaded,    // the files are installed, nothing has loaded them yet
        downloading,  // being fetched; `progress` is how far its setup has come
        loading,      // installed and being loaded; `progress` as above
        failed,       // installed, and the last load failed with `failure`
    };

    Search search = Search::semantic;
    Phase phase = Phase::notInstalled;
    double progress = 0; // 0…1
    QString failure;
    // This build can fetch the model's files (it has an archive address for them).
    bool canDownload = true;
    // `failure` is a download that found no network (the hub out of reach), not a bad answer or file.
    bool failedForNoNetwork = false;

    bool isReady() const { return phase == Phase::ready; }
    // "Semantic search is not ready yet: the text embedding model is downloading (42 %)"; nothing
    // when ready.
    std::optional<QString> notice() const;
    // The phase as a stable word for programs ("ready", "notInstalled", "notLoaded", "downloading",
    // "loading", "failed").
    QString phaseName() const;

    friend bool operator==(const SearchModelStatus&, const SearchModelStatus&) = default;
};

// The two kinds of search that need a local model, read at one moment. Screenshots are indexed
// whatever it says; only the vectors of a kind that is ready are made, the others are filled in once
// their model is.
struct SearchModelReadiness {
    SearchModelStatus semantic{SearchModelStatus::Search::semantic, SearchModelStatus::Phase::notInstalled, 0, {}};
    SearchModelStatus visual{SearchModelStatus::Search::visual, SearchModelStatus::Phase::notInstalled, 0, {}};

    // The notices of the kinds that are not ready, semantic first.
    QStringList notices() const;
    // Those notices joined with "; "; nothing when both kinds are ready. The technical account, for
    // tooltips, the support log and the assistant's status tool.
    std::optional<QString> summary() const;
    // The same in one sentence a person can act on, for the status line and the set-up's model card:
    // search by meaning while the text model is not ready, else by appearance; "— no network." while
    // offline or after a download that found no network; another failure ends in `retryHint` ("Retry").
    // Nothing when both kinds are ready.
    std::optional<QString> sentence(bool isOnline, const QString& retryHint) const;

    friend bool operator==(const SearchModelReadiness&, const SearchModelReadiness&) = default;
};

} // namespace glimmerdeck::models
