#pragma once

#include "core/Clock.h"
#include "ui/window/StatusBarPresentation.h"

#include <QWidget>

#include <memory>

namespace glimmerdeck::ui {

class ActivitySpinner;
class ScreenshotPlaceholderPulse;

// The one-line status strip under the gallery. It draws a StatusBarPresentation in the first of
// its full, medium and compact forms that fits the width it has, choosing again on every resize; the
// compact form ends in an ellipsis when even it is too wide. It keeps no state and runs no timer:
// the age of the last update is read from the clock each time a presentation is set.
class StatusBarView final : public QWidget {
    Q_OBJECT

public:
    using Variant = StatusBarPresentation::Variant;
    static constexpr int horizontalInset = 16;
    static constexpr int verticalInset = 12;

    explicit StatusBarView(std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    ~StatusBarView() override;

    const StatusBarPresentation& presentation() const { return m_presentation; }
    void setPresentation(StatusBarPresentation presentation);
    // The spinner's frames and the app's reduce-motion flag; none: the spinner stands still.
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    Variant currentVariant() const { return m_variant; }
    const QList<StatusBarPresentation::Item>& currentItems() const { return m_items[int(m_variant)]; }
    // The width a form needs on one line, insets included.
    int requiredWidth(Variant variant) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont itemFont(StatusBarPresentation::Item::Font role) const;
    int itemWidth(const StatusBarPresentation::Item& item) const;
    void rebuild();
    void choose();

    std::shared_ptr<Clock> m_clock;
    StatusBarPresentation m_presentation;
    QList<StatusBarPresentation::Item> m_items[3];
    Variant m_variant = Variant::full;
    ActivitySpinner* m_spinner = nullptr;
};

} // namespace glimmerdeck::ui
