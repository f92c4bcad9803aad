#pragma once

#include "ui/sidebar/SidebarRowStyle.h"

#include <QAbstractButton>
#include <QMargins>

namespace glimmerdeck::ui {

// A sidebar row that switches a source on or off: a symbol, a text and a painted switch at the
// trailing edge. The switch only shows what the owner sets: a click anywhere on the row, Space or
// Return while focused, or the accessibility toggle action emits toggleRequested() with the opposite
// of the shown state and leaves the switch as it is until setOn() moves it. While busy the row is
// disabled: dimmed, ignoring clicks and keys, still showing the current state. Assistive
// technology reads it as a check box with the row's own name.
class SidebarSwitchRowView : public QAbstractButton {
    Q_OBJECT

public:
    // The same leading room as the navigation rows, so that the symbols line up in one column.
    static constexpr QMargins insets{8, 2, 8, 2};
    // The small switch's track.
    static constexpr double switchWidth = 30;
    static constexpr double switchHeight = 17;

    ~SidebarSwitchRowView() override;

    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The source is not on disk now: its symbol and text are greyed, the switch still shows its state
    // and takes clicks.
    void setUnavailable(bool unavailable);
    bool isUnavailable() const { return m_unavailable; }

    QString shownText() const;
    QRectF switchRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void toggleRequested(bool wanted);

protected:
    // `text` is the row's label; `tip` its tooltip.
    SidebarSwitchRowView(SystemSymbol symbol, const QString& text, const QString& tip, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The switch is fully controlled: a click never moves it by itself.
    void nextCheckState() override {}
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    QRectF paddedRect() const;
    QRectF textRect() const;
    QFont textFont() const;
    void paintSwitch(QPainter& painter) const;

    const SystemSymbol m_symbol;
    bool m_busy = false;
    bool m_unavailable = false;
};

} // namespace glimmerdeck::ui
