#pragma once

#include <QAbstractButton>

namespace glimmerdeck::ui {

// The switch at the end of a first-run row. It only shows what its owner sets: a click, Space, or the
// accessibility press emits toggleRequested() with the opposite of the shown state and leaves the
// switch as it is until setOn() moves it. Named for assistive technology by the text it is given,
// which it does not draw.
class OnboardingSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 38;
    static constexpr int trackHeight = 22;

    explicit OnboardingSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return isChecked(); }

    QSize sizeHint() const override { return {trackWidth + 6, trackHeight + 6}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void toggleRequested(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Fully controlled: a click never moves it by itself.
    void nextCheckState() override {}
};

} // namespace glimmerdeck::ui
