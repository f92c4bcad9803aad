#pragma once

#include "core/Clock.h"

#include <QString>

#include <memory>

namespace glimmerdeck::search {

// The timing interval of one search execution: opened with the query length and the asset count,
// timed on the monotonic clock and written as one debug line when it closes, on whatever path the
// execution leaves by.
class SearchExecutionInterval {
public:
    SearchExecutionInterval(qsizetype queryLength, qsizetype assetCount,
                            std::shared_ptr<Clock> clock = Clock::system());
    ~SearchExecutionInterval();
    SearchExecutionInterval(const SearchExecutionInterval&) = delete;
    SearchExecutionInterval& operator=(const SearchExecutionInterval&) = delete;

private:
    QString m_message;
    std::shared_ptr<Clock> m_clock;
    Nanoseconds m_start;
};

} // namespace glimmerdeck::search
