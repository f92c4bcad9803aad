#pragma once

#include "ui/widgets/LabelColors.h"

#include <QLabel>
#include <QWidget>

namespace glimmerdeck::ui {

// The first run's texts in the primary or the secondary label colour of their owner's palette, set
// again at each palette change (a switch between light and dark), which a text colour of its own
// would otherwise miss.
enum class OnboardingLabelTone { primary, secondary };

inline constexpr char onboardingLabelToneProperty[] = "onboardingLabelTone";

inline void applyOnboardingLabelTone(QLabel& label, const QPalette& colors) {
    const auto tone = static_cast<OnboardingLabelTone>(label.property(onboardingLabelToneProperty).toInt());
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText,
                     tone == OnboardingLabelTone::primary ? labelColors::primary(colors) : labelColors::secondary(colors));
    label.setPalette(palette);
}

inline void setOnboardingLabelTone(QLabel& label, OnboardingLabelTone tone, const QPalette& colors) {
    label.setProperty(onboardingLabelToneProperty, static_cast<int>(tone));
    applyOnboardingLabelTone(label, colors);
}

// Every toned label inside `owner`, from `owner`'s palette.
inline void applyOnboardingLabelTones(QWidget& owner) {
    for (QLabel* label : owner.findChildren<QLabel*>())
        if (label->property(onboardingLabelToneProperty).isValid()) applyOnboardingLabelTone(*label, owner.palette());
}

} // namespace glimmerdeck::ui
