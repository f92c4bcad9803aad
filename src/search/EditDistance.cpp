/*
 * Computes the distance over code units when both texts have one per character, and otherwise over
 * grapheme slices, through the same template.
 */
#include "search/EditDistance.h"

#include "library/CharacterCount.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>
#include <vector>

namespace glimmerdeck::search {

namespace {

// Row by row with two rows of length |b| + 1.
template <typename Sequence> qsizetype levenshtein(const Sequence& a, const Sequence& b) {
    const auto aSize = static_cast<std::size_t>(a.size());
    const auto bSize = static_cast<std::size_t>(b.size());
    std::vector<std::size_t> previous(bSize + 1);
    std::vector<std::size_t> current(bSize + 1);
    // Turning an empty beginning of a into j elements of b takes j insertions.
    std::iota(previous.begin(), previous.end(), std::size_t(0));
    for (std::size_t i = 0; i < aSize; ++i) {
        current[0] = i + 1;
        for (std::size_t j = 0; j < bSize; ++j) {
            const std::size_t substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
            // The cheapest of deleting a[i], inserting b[j] or substituting: "cat" to "cart" ends
            // at 1.
            current[j + 1] = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap leaves the finished row in previous; with an empty a it is still the first row,
    // giving the length of b.
    return static_cast<qsizetype>(previous.back());
}

std::vector<QStringView> characters(QStringView text) {
    std::vector<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) result.push_back(text.sliced(start, end - start));
        start = end;
    }
    return result;
}

} // namespace

qsizetype editDistance(QStringView a, QStringView b) {
    // Both must qualify, so that the two sides are split into the same kind of element.
    if (library::hasOneCodeUnitPerCharacter(a) && library::hasOneCodeUnitPerCharacter(b)) return levenshtein(a, b);
    return levenshtein(characters(a), characters(b));
}

} // namespace glimmerdeck::search
