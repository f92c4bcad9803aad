#pragma once

#include <QUrl>

#include <functional>

namespace glimmerdeck::app {

class AppNavigationCoordinator;

// Where telephone addresses go: a "tel:" address first to the shown detail panel, which offers
// calling or texting; otherwise both "tel:" and "sms:" to the desktop's own handler.
struct OpenURLRoutes {
    // True when the shown detail panel took the address; empty: no panel takes it.
    std::function<bool(const QUrl&)> offerToDetail;
    // Opens the address through the desktop; empty: QDesktopServices::openUrl.
    std::function<void(const QUrl&)> openThroughDesktop;
};

// Every URL the app is asked to open: a deep link opens its screenshot, a telephone address is passed
// on by `routes`; anything else is logged (as a stable token, never the URL itself, which may carry
// anything) and ignored. Main thread.
void handleOpenURL(AppNavigationCoordinator& navigation, const QUrl& url, const OpenURLRoutes& routes = {});

} // namespace glimmerdeck::app
