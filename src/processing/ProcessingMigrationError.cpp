/*
 * Builds the error from its case alone: the case selects the description handed to the base class
 * and is kept beside it for callers that branch on it.
 */
#include "processing/ProcessingMigrationError.h"

namespace glimmerdeck::processing {

namespace {

QString descriptionOf(ProcessingMigrationError::Case errorCase) {
    switch (errorCase) {
    case ProcessingMigrationError::Case::embeddingMigrationFailed:
        return QStringLiteral("The stored vectors could not be moved to the new asset id");
    }
    return {};
}

} // namespace

ProcessingMigrationError::ProcessingMigrationError(Case errorCase)
    : GlimmerdeckError(descriptionOf(errorCase)), m_case(errorCase) {}

} // namespace glimmerdeck::processing
