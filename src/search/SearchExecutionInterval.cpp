/*
 * Reads the clock once on construction and again on destruction, and logs the difference in
 * seconds to three decimals, so 1.5 s reads 1.500s.
 */
#include "search/SearchExecutionInterval.h"

#include "logging/AppLogger.h"

#include <chrono>

namespace glimmerdeck::search {

// m_start reads the member because the parameter is already moved from; m_clock must stay declared
// before m_start.
SearchExecutionInterval::SearchExecutionInterval(qsizetype queryLength, qsizetype assetCount,
                                                 std::shared_ptr<Clock> clock)
    : m_message(QStringLiteral("queryLength=%1 assetCount=%2").arg(queryLength).arg(assetCount)),
      m_clock(std::move(clock)), m_start(m_clock->uptimeNow()) {}

SearchExecutionInterval::~SearchExecutionInterval() {
    const std::chrono::duration<double> elapsed = m_clock->uptimeNow() - m_start;
    AppLogger::debug(QStringLiteral("SearchExecution interval: %1 duration=%2s")
                         .arg(m_message, QString::asprintf("%.3f", elapsed.count())),
                     AppLogger::Category::searchIndexing);
}

} // namespace glimmerdeck::search
