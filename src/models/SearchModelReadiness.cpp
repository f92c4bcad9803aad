/*
 * Puts the readiness of the two search models into words. notice() gives the technical account of
 * one model, notices() collects those of the kinds that are not ready and summary() joins them.
 * sentence() goes its own way: it words a single status afresh and takes in the network state and
 * the download flags, which notice() leaves out.
 */
#include "models/SearchModelReadiness.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::models {

namespace {

int percent(double progress) {
    // std::clamp passes NaN through and rounding it to an int has no defined result, so NaN counts
    // as 0. Otherwise 0.426 gives 43, 1.7 gives 100, and 0.996 already shows 100 before the work
    // is done.
    if (std::isnan(progress)) return 0;
    return qRound(std::clamp(progress, 0.0, 1.0) * 100);
}

// "<state>" alone, or "<state>: <reason>" when there is one.
QString withReason(const QString& state, const QString& reason) {
    return reason.isEmpty() ? state : state + QStringLiteral(": ") + reason;
}

} // namespace

std::optional<QString> SearchModelStatus::notice() const {
    const bool semantic = search == Search::semantic;
    const QString subject = semantic ? QStringLiteral("Semantic search") : QStringLiteral("Visual search");
    const QString model = semantic ? QStringLiteral("the text embedding model") : QStringLiteral("the SigLIP 2 model");
    QString state;
    // Only notInstalled and failed add `failure`; a text left there in another phase is not shown.
    // Without a default label the compiler can point out a phase added to the enum but not here.
    switch (phase) {
    case Phase::ready: return std::nullopt;
    case Phase::notInstalled: state = withReason(QStringLiteral("is not installed"), failure); break;
    case Phase::notLoaded: state = QStringLiteral("is installed but not loaded yet"); break;
    case Phase::downloading: state = QStringLiteral("is downloading (%1 %)").arg(percent(progress)); break;
    case Phase::loading: state = QStringLiteral("is loading (%1 %)").arg(percent(progress)); break;
    case Phase::failed: state = withReason(QStringLiteral("failed to load"), failure); break;
    }
    return subject + QStringLiteral(" is not ready yet: ") + model + QLatin1Char(' ') + state;
}

QString SearchModelStatus::phaseName() const {
    switch (phase) {
    case Phase::ready: return QStringLiteral("ready");
    case Phase::notInstalled: return QStringLiteral("notInstalled");
    case Phase::notLoaded: return QStringLiteral("notLoaded");
    case Phase::downloading: return QStringLiteral("downloading");
    case Phase::loading: return QStringLiteral("loading");
    case Phase::failed: return QStringLiteral("failed");
    }
    return {};
}

QStringList SearchModelReadiness::notices() const {
    QStringList lines;
    for (const SearchModelStatus* status : {&semantic, &visual}) {
        if (const auto line = status->notice()) lines << *line;
    }
    return lines;
}

std::optional<QString> SearchModelReadiness::sentence(bool isOnline, const QString& retryHint) const {
    // One sentence covers one kind: with both not ready, the semantic status is worded and the
    // visual one waits until semantic is ready.
    const bool meaning = !semantic.isReady();
    if (!meaning && visual.isReady()) return std::nullopt;
    const SearchModelStatus& status = meaning ? semantic : visual;
    const QString subject = meaning ? QStringLiteral("Search by meaning") : QStringLiteral("Search by appearance");
    const QString models = meaning ? QStringLiteral("the models") : QStringLiteral("its model");
    const QString downloaded =
        subject + QStringLiteral(" is off until ") + models + (meaning ? QStringLiteral(" are") : QStringLiteral(" is")) +
        QStringLiteral(" downloaded");
    switch (status.phase) {
    case SearchModelStatus::Phase::ready: return std::nullopt;
    // The order of the tests decides the text: no download in this build wins over no network,
    // which wins over a failure. A failed download while offline thus reads "— no network."
    // without the retry hint.
    case SearchModelStatus::Phase::notInstalled:
        if (!status.canDownload) {
            return subject + QStringLiteral(" is off: this build has no download for ") + models + QLatin1Char('.');
        }
        if (!isOnline || status.failedForNoNetwork) return downloaded + QStringLiteral(" — no network.");
        if (!status.failure.isEmpty()) return downloaded + QStringLiteral(" — the download failed; ") + retryHint + QLatin1Char('.');
        return downloaded + QLatin1Char('.');
    case SearchModelStatus::Phase::downloading:
        if (!isOnline) return downloaded + QStringLiteral(" — no network.");
        return subject + QStringLiteral(" starts once ") + models + (meaning ? QStringLiteral(" are") : QStringLiteral(" is")) +
               QStringLiteral(" downloaded (%1 %).").arg(percent(status.progress));
    // Loading works on installed files, so isOnline plays no part from here on.
    case SearchModelStatus::Phase::loading:
        return subject + QStringLiteral(" is getting ready (%1 %).").arg(percent(status.progress));
    case SearchModelStatus::Phase::notLoaded: return subject + QStringLiteral(" is getting ready.");
    // The failure text stays out here and is found in notice(). `retryHint` gets its full stop
    // here, so it should come without one.
    case SearchModelStatus::Phase::failed:
        return subject + QStringLiteral(" is off — ") + models + QStringLiteral(" could not be loaded; ") + retryHint +
               QLatin1Char('.');
    }
    return std::nullopt;
}

std::optional<QString> SearchModelReadiness::summary() const {
    const QStringList lines = notices();
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QStringLiteral("; "));
}

} // namespace glimmerdeck::models
