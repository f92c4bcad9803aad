#pragma once

#include "naming/ScreenshotTitle.h"

#include <QString>
#include <QWidget>

class QLabel;
class QMenu;

namespace glimmerdeck::ui {

// Whether screenshot titles can come from an on-device language model, and if not, why.
enum class ScreenshotNamingAvailability { available, deviceNotEligible, modelNotEnabled, modelNotReady, unavailable };

// The availability the title requests give: there is no on-device language model on this platform,
// so naming takes titles from the recognised text and reports the device as not eligible.
inline ScreenshotNamingAvailability screenshotNamingAvailability(const naming::ScreenshotTitleRequests& requests) {
    return requests.text ? ScreenshotNamingAvailability::available : ScreenshotNamingAvailability::deviceNotEligible;
}

// Tells the user whether naming can use an on-device language model and what happens when it cannot.
// The menu form is a few disabled rows (none when the model is available); the inline form, this
// widget, is a small block of text that wraps. No settings link: this platform has no settings page
// that turns such a model on. Holds no state besides the availability it shows; main thread.
class ScreenshotNamingAvailabilityView final : public QWidget {
    Q_OBJECT

public:
    explicit ScreenshotNamingAvailabilityView(ScreenshotNamingAvailability availability, QWidget* parent = nullptr);

    ScreenshotNamingAvailability availability() const { return m_availability; }
    void setAvailability(ScreenshotNamingAvailability availability);

    // Why naming cannot use the model; empty when it can.
    static QString reasonText(ScreenshotNamingAvailability availability);
    static QString readyText();
    static QString fallbackText();
    // Appends the menu form's rows to `menu`.
    static void addMenuRows(QMenu& menu, ScreenshotNamingAvailability availability);

private:
    void showAvailability();

    ScreenshotNamingAvailability m_availability;
    QLabel* m_status;
    QLabel* m_fallback;
};

} // namespace glimmerdeck::ui
