/*
 * Maps each failure case to a fixed English text, which is handed to the base class on
 * construction while the case itself is kept for comparison.
 */
#include "worker/WorkerError.h"

namespace glimmerdeck::worker {

// The text comes from a static function because the base is initialised before m_case exists.
WorkerError::WorkerError(Case errorCase) : GlimmerdeckError(describe(errorCase)), m_case(errorCase) {}

QString WorkerError::describe(Case errorCase) {
    // Without a default label, compilers can warn when a new case has no text here.
    switch (errorCase) {
    case Case::missingRequestPath:
        return QStringLiteral("A worker request path was not supplied");
    case Case::invalidThreadCount:
        return QStringLiteral("The worker's --threads value is not a positive whole number");
    case Case::emptyBatch:
        return QStringLiteral("The worker request did not contain any images");
    case Case::invalidWorkspace:
        return QStringLiteral("The worker request is not inside a Glimmerdeck worker workspace");
    case Case::generationStream:
        return QStringLiteral("The visual-description generation stream failed");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace glimmerdeck::worker
