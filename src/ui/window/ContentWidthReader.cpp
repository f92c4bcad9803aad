/*
 * Thins out a widget's resizes: the constructor and the event filter feed noteWidth, which keeps
 * one pending width until the coalesced reaction runs report.
 */
#include "ui/window/ContentWidthReader.h"

#include "ui/widgets/CoalescedReaction.h"

#include <QEvent>
#include <QWidget>

#include <cmath>

namespace glimmerdeck::ui {

ContentWidthReader::ContentWidthReader(QWidget* watched, double minimumChange, WidthChanged onChange)
    : QObject(watched), m_minimumChange(minimumChange), m_onChange(std::move(onChange)),
      m_report(new CoalescedReaction([this] { report(); }, this)) {
    watched->installEventFilter(this);
    noteWidth(watched->width());
}

void ContentWidthReader::noteWidth(double width) {
    if (!std::isfinite(width) || width <= 0) return;
    // The pending width comes first. With a minimum of 10 and 120 pending, 125 is dropped and 131
    // replaces it.
    const std::optional<double> reference = m_pendingWidth ? m_pendingWidth : m_lastReportedWidth;
    if (reference && std::abs(*reference - width) <= m_minimumChange) return;
    m_pendingWidth = width;
    m_report->trigger();
}

bool ContentWidthReader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) noteWidth(static_cast<QWidget*>(watched)->width());
    return false;
}

void ContentWidthReader::report() {
    if (!m_pendingWidth) return;
    // Emptied before the callback, so a width noted from inside it survives.
    const double width = *std::exchange(m_pendingWidth, std::nullopt);
    // Catches a return: reported 100, noted 120, then 101 reports nothing.
    if (m_lastReportedWidth && std::abs(*m_lastReportedWidth - width) <= m_minimumChange) return;
    m_lastReportedWidth = width;
    if (m_onChange) m_onChange(width);
}

} // namespace glimmerdeck::ui
