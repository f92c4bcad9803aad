#pragma once

#include "library/ScreenshotSourceSet.h"

#include <optional>
#include <random>

namespace glimmerdeck::test {

// The draws of one seed and the changes of a screenshot list that seeded sequences pick from.
class SeededListChanges {
public:
    explicit SeededListChanges(unsigned seed) : m_random(seed) {}

    // From 0 to bound - 1.
    int below(int bound) { return int(m_random() % unsigned(bound)); }
    const library::ScreenshotSource& drawnFrom(const library::ScreenshotSourceSet& list) {
        return list[std::size_t(below(int(list.size())))];
    }
    // `source` put in at a drawn position, the end included.
    library::ScreenshotSourceSet withInserted(const library::ScreenshotSourceSet& list,
                                              const library::ScreenshotSource& source) {
        library::ScreenshotSourceSet next = list;
        next.insert(source, std::size_t(below(int(list.size()) + 1)));
        return next;
    }
    library::ScreenshotSourceSet withoutOne(const library::ScreenshotSourceSet& list) {
        library::ScreenshotSourceSet next = list;
        next.remove(drawnFrom(list));
        return next;
    }
    // Another order: a stable sort by each element's hash.
    static library::ScreenshotSourceSet reordered(const library::ScreenshotSourceSet& list) {
        library::ScreenshotSourceSet next = list;
        next.sort([](const library::ScreenshotSource& a, const library::ScreenshotSource& b) {
            return qHash(a) % 3 < qHash(b) % 3;
        });
        return next;
    }

    // One drawn change of `list`: another state of a drawn listed file (`restated` makes it from the
    // file; none: no change), one element taken out, another order, or one to four screenshots from
    // `fresh` put in (always, into an empty list).
    template <typename Fresh, typename Restated>
    library::ScreenshotSourceSet changed(const library::ScreenshotSourceSet& list, Fresh fresh, Restated restated) {
        switch (list.isEmpty() ? 5 : below(6)) {
        case 0:
            if (const library::CustomAsset* listed = drawnFrom(list).customAsset()) {
                if (const std::optional<library::ScreenshotSource> state = restated(*listed)) return withInserted(list, *state);
            }
            return list;
        case 1: return withoutOne(list);
        case 2: return reordered(list);
        default: {
            library::ScreenshotSourceSet next = list;
            for (int i = below(4); i >= 0; --i) next = withInserted(next, fresh());
            return next;
        }
        }
    }

private:
    std::mt19937 m_random;
};

} // namespace glimmerdeck::test
