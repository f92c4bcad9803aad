/*
 * Turns one availability value into user-visible text, either as a wrapping two-label block or as
 * a disabled menu row. The block keeps the value and rewrites both labels from it in
 * showAvailability(), which the constructor and setAvailability() call. The static text functions
 * serve both forms, so the menu and the block give the same reason for the same value.
 */
#include "ui/naming/ScreenshotNamingAvailabilityView.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

ScreenshotNamingAvailabilityView::ScreenshotNamingAvailabilityView(ScreenshotNamingAvailability availability, QWidget* parent)
    : QWidget(parent), m_availability(availability), m_status(new QLabel(this)), m_fallback(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QLabel* label : {m_status, m_fallback}) {
        label->setWordWrap(true);
        // Plain text keeps QLabel from guessing at markup in the strings.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    // As tall as the wrapped text, as wide as offered.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Called directly because setAvailability() would return early: the member already holds this
    // value.
    showAvailability();
}

void ScreenshotNamingAvailabilityView::setAvailability(ScreenshotNamingAvailability availability) {
    if (availability == m_availability) return;
    m_availability = availability;
    showAvailability();
}

void ScreenshotNamingAvailabilityView::showAvailability() {
    const bool available = m_availability == ScreenshotNamingAvailability::available;
    // The check mark is for the eye only; the accessible name below leaves it out, so a screen
    // reader gets just the sentence.
    m_status->setText(available ? QStringLiteral("\u2713 ") + readyText() : reasonText(m_availability));
    m_fallback->setText(fallbackText());
    // The hint about recognised text matters only when the model cannot be used. The label stays
    // in the layout, and hidden it takes no height.
    m_fallback->setVisible(!available);
    setAccessibleName(available ? readyText() : reasonText(m_availability));
}

// The reasons are fixed texts, never translated; the other two are.
QString ScreenshotNamingAvailabilityView::reasonText(ScreenshotNamingAvailability availability) {
    switch (availability) {
    case ScreenshotNamingAvailability::available:
        return {};
    case ScreenshotNamingAvailability::deviceNotEligible:
        return QStringLiteral("This build of Glimmerdeck has no on-device language model.");
    case ScreenshotNamingAvailability::modelNotEnabled:
        return QStringLiteral("The on-device language model is turned off.");
    case ScreenshotNamingAvailability::modelNotReady:
        return QStringLiteral("The on-device language model isn’t ready yet.");
    case ScreenshotNamingAvailability::unavailable:
        // Leaves the switch for the general sentence below, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("The on-device language model is unavailable for screenshot naming.");
}

QString ScreenshotNamingAvailabilityView::readyText() {
    return tr("The on-device language model is ready for screenshot naming.");
}

QString ScreenshotNamingAvailabilityView::fallbackText() {
    return tr("Glimmerdeck can still name screenshots using text it recognizes.");
}

void ScreenshotNamingAvailabilityView::addMenuRows(QMenu& menu, ScreenshotNamingAvailability availability) {
    if (availability == ScreenshotNamingAvailability::available) return;
    QAction* reason = menu.addAction(reasonText(availability));
    // Disabled, so the row informs but cannot be triggered.
    reason->setEnabled(false);
}

} // namespace glimmerdeck::ui
