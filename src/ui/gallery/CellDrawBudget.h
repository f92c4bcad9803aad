#pragma once

#include <QElapsedTimer>
#include <QRectF>
#include <QRegion>

#include <chrono>

namespace glimmerdeck::ui {

// How long one paint of the grid may spend drawing cell faces afresh. Past it, a cell whose copy still
// holds an earlier face (the one before its thumbnail landed, or the one of its size before a resize)
// shows that face in its frame and is noted, so that the grid paints it again on the next turn of the
// loop: a screenful of new faces costs a few turns of a bounded length instead of one long one.
class CellDrawBudget {
public:
    explicit CellDrawBudget(std::chrono::nanoseconds allowance) : m_allowance(allowance.count()) { m_clock.start(); }

    bool allowsDrawing() const { return m_clock.nsecsElapsed() < m_allowance; }
    void defer(const QRectF& area) { m_deferred += area.toAlignedRect().adjusted(-2, -2, 2, 2); }
    // The cells that showed an earlier face, in the painter's coordinates.
    const QRegion& deferred() const { return m_deferred; }

private:
    QElapsedTimer m_clock;
    qint64 m_allowance;
    QRegion m_deferred;
};

} // namespace glimmerdeck::ui
