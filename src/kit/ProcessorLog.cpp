/*
 * Sends each processor message to the Qt category glimmerdeck.kit at the matching severity, where
 * Qt's logging rules can filter it; noquote stops QDebug from wrapping the text in quotation
 * marks.
 */
#include "kit/ProcessorLog.h"

#include <QLoggingCategory>

namespace glimmerdeck {

namespace {
Q_LOGGING_CATEGORY(kitCategory, "glimmerdeck.kit")
}

void processorLog(ProcessorLogLevel level, const QString& message) {
    switch (level) {
    case ProcessorLogLevel::debug: qCDebug(kitCategory).noquote() << message; break;
    case ProcessorLogLevel::info: qCInfo(kitCategory).noquote() << message; break;
    case ProcessorLogLevel::warning: qCWarning(kitCategory).noquote() << message; break;
    case ProcessorLogLevel::error: qCCritical(kitCategory).noquote() << message; break;
    }
}

} // namespace glimmerdeck
