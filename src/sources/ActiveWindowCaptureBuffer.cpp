#include "sources/ActiveWindowCaptureBuffer.h"

#include <cstdlib>

namespace glimmerdeck::sources {

void ActiveWindowCaptureBuffer::add(const ActiveWindowInfo& info, std::size_t limit) {
    captures.insert_or_assign(info.captureTime, info);
    while (captures.size() > limit) captures.erase(captures.begin());
}

std::optional<QDateTime> ActiveWindowCaptureBuffer::closestCaptureTime(const QDateTime& target, double tolerance) const {
    std::optional<QDateTime> closest;
    qint64 closestDistance = 0;
    for (const auto& [time, info] : captures) {
        const qint64 distance = std::llabs(time.msecsTo(target));
        if (double(distance) > tolerance * 1000.0) continue;
        if (!closest || distance < closestDistance) {
            closest = time;
            closestDistance = distance;
        }
    }
    return closest;
}

} // namespace glimmerdeck::sources
