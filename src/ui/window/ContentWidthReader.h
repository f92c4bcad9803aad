#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace glimmerdeck::ui {

class CoalescedReaction;

// Tells its owner how wide a widget is without passing on every pixel of a live resize: a width is
// reported only when it differs from the last report by more than `minimumChange`, and at most once per
// turn of the event loop, with the last width noted. Widths that are not finite or not positive are
// never reported. Main thread only.
class ContentWidthReader final : public QObject {
    Q_OBJECT

public:
    using WidthChanged = std::function<void(double width)>;

    // Watches `watched`'s resizes (and notes its width now); the reader is the widget's child.
    ContentWidthReader(QWidget* watched, double minimumChange, WidthChanged onChange);

    void noteWidth(double width);
    std::optional<double> lastReportedWidth() const { return m_lastReportedWidth; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    const double m_minimumChange;
    WidthChanged m_onChange;
    std::optional<double> m_lastReportedWidth;
    std::optional<double> m_pendingWidth;
    CoalescedReaction* m_report = nullptr;
};

} // namespace glimmerdeck::ui
