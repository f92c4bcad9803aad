/*
 * Walks both lists once with a cursor into `before`: an element equal to the one under the cursor
 * advances it, and the rest count as insertions.
 */
#include "library/ScreenshotListInsertions.h"

namespace glimmerdeck::library {

std::optional<std::vector<std::size_t>> insertionsBetween(const ScreenshotSourceSet& before,
                                                          const ScreenshotSourceSet& after, std::size_t most) {
    if (after.size() < before.size() || after.size() - before.size() > most) return std::nullopt;
    const std::size_t count = after.size() - before.size();
    std::vector<std::size_t> inserted;
    std::size_t matched = 0;
    for (std::size_t index = 0; index < after.size(); ++index) {
        if (matched < before.size() && before[matched] == after[index]) {
            ++matched;
        } else if (inserted.size() == count) {
            return std::nullopt;
        } else {
            inserted.push_back(index);
        }
    }
    // Matches and insertions add up to after.size(), and insertions never exceed count, so every
    // element of `before` has been matched here.
    return inserted;
}

} // namespace glimmerdeck::library
