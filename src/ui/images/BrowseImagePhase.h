#pragma once

#include <QImage>

namespace glimmerdeck::ui {

// The image state a thumbnail view keeps while its image loads: the decoded image, still loading, or
// none to be had. Loaded phases are equal when they hold the same image data (no pixel comparison).
class BrowseImagePhase {
public:
    enum class Case { loaded, loading, unavailable };

    static BrowseImagePhase loaded(QImage image) { return BrowseImagePhase(Case::loaded, std::move(image)); }
    static BrowseImagePhase loading() { return BrowseImagePhase(Case::loading, {}); }
    static BrowseImagePhase unavailable() { return BrowseImagePhase(Case::unavailable, {}); }

    Case kind() const { return m_case; }
    // The image of a loaded phase; null otherwise.
    const QImage& image() const { return m_image; }

    friend bool operator==(const BrowseImagePhase& a, const BrowseImagePhase& b) {
        return a.m_case == b.m_case && a.m_image.cacheKey() == b.m_image.cacheKey();
    }

private:
    BrowseImagePhase(Case kind, QImage image) : m_case(kind), m_image(std::move(image)) {}

    Case m_case;
    QImage m_image;
};

} // namespace glimmerdeck::ui
