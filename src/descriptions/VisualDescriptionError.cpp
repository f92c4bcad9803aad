/*
 * Maps a failure kind to its fixed English sentence, which the constructor hands to the base class
 * while keeping the kind for comparison.
 */
#include "descriptions/VisualDescriptionError.h"

namespace glimmerdeck::descriptions {

VisualDescriptionError::VisualDescriptionError(Kind kind) : GlimmerdeckError(errorDescription(kind)), m_kind(kind) {}

QString VisualDescriptionError::errorDescription(Kind kind) {
    // With no default branch, a compiler's switch warning can point out a kind added later without
    // a text.
    switch (kind) {
    case Kind::filteredOutput:
        return QStringLiteral("The generated description was not usable");
    case Kind::workerUnavailable:
        return QStringLiteral("The visual-description worker is not bundled with the app");
    case Kind::workerTimedOut:
        return QStringLiteral("The visual-description worker timed out");
    case Kind::invalidWorkerResponse:
        return QStringLiteral("The visual-description worker returned an invalid response");
    case Kind::invalidModelArtifacts:
        return QStringLiteral("The visual-description model artifacts could not be loaded");
    case Kind::workerModelLoadFailed:
        return QStringLiteral("The visual-description runtime could not load validated model artifacts");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; gives a null
    // QString.
    return {};
}

} // namespace glimmerdeck::descriptions
