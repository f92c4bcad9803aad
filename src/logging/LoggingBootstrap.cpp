/*
 * Wires logging up at launch and forwards kit messages to AppLogger. The log path goes into the
 * configuration before the handlers are installed, so their first messages already find it. A
 * second call sets the path, kit handler and timer again, but not the facade.
 */
#include "logging/LoggingBootstrap.h"

#include "logging/AppLogger.h"
#include "logging/FileUtils.h"
#include "logging/GlimmerdeckLogHandler.h"
#include "logging/LogFacade.h"

#include <mutex>

namespace glimmerdeck::AppShell {

namespace {

constexpr int kSupportLogRetentionDays = 7;
constexpr int kSupportLogUpkeepHours = 12;

std::mutex facadeMutex;
bool facadeInstalled = false;

} // namespace

void bootstrapLogging(const KitHandlerInstaller& installKitHandler) {
    bootstrapLogging(LoggingConfig::Configuration::shared(), installKitHandler);
}

void bootstrapLogging(LoggingConfig::Configuration& configuration, const KitHandlerInstaller& installKitHandler) {
    configuration.setLogFilePath(configuration.fileUtils().supportLogFilePath());
    {
        // The lock covers both test and set, so two threads cannot both install the facade.
        std::lock_guard lock(facadeMutex);
        if (!facadeInstalled) {
            LogFacade::bootstrap(&GlimmerdeckLogHandler::make);
            facadeInstalled = true;
        }
    }
    // An empty installer is skipped, since calling an empty std::function throws.
    if (installKitHandler) installKitHandler(&kitLogHandler);
    // Prune now, because the timer's first pass comes a full interval later.
    configuration.pruneSupportLogs(kSupportLogRetentionDays);
    configuration.scheduleSupportLogUpkeep(kSupportLogRetentionDays, kSupportLogUpkeepHours);
}

void kitLogHandler(KitLogLevel level, const QString& message) {
    constexpr auto category = LoggingConfig::Category::searchIndexing;
    switch (level) {
    case KitLogLevel::debug: AppLogger::debug(message, category); break;
    case KitLogLevel::info: AppLogger::info(message, category); break;
    case KitLogLevel::warning: AppLogger::warning(message, category); break;
    case KitLogLevel::error: AppLogger::log(LoggingConfig::LogLevel::error, message, category, true, std::nullopt); break;
    }
}

} // namespace glimmerdeck::AppShell
