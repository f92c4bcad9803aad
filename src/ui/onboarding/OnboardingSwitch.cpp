/*
 * Draws a switch and turns clicks into requests, leaving the change of state to its owner.
 */
#include "ui/onboarding/OnboardingSwitch.h"

#include "ui/sidebar/SidebarRowStyle.h"

#include <QPainter>

namespace glimmerdeck::ui {

OnboardingSwitch::OnboardingSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The click has not changed the checked state, so its opposite is the wanted one: a switch
    // shown off emits true.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!isChecked()); });
}

void OnboardingSwitch::setOn(bool on) {
    if (on == isChecked()) return;
    // setChecked() does not emit clicked(), so moving the switch from code sends no new request.
    setChecked(on);
    update();
}

void OnboardingSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(sidebarRowStyle::disabledOpacity);
    const QRectF track(QPointF(0, 0), QSizeF(trackWidth, trackHeight));
    // Centres the track: at the hinted 44 by 28 it moves 3 right and 3 down.
    sidebarRowStyle::paintSwitch(painter, track.translated(QRectF(rect()).center() - track.center()), palette(),
                                 isChecked(), hasFocus());
}

} // namespace glimmerdeck::ui
