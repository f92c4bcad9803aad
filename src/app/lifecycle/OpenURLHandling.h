#pragma once

#include <QUrl>

namespace glimmerdeck::app {

class AppNavigationCoordinator;

// Every URL the app is asked to open: a deep link opens its screenshot; anything else is logged
// (as a stable token, never the URL itself, which may carry anything) and ignored. Main thread.
void handleOpenURL(AppNavigationCoordinator& navigation, const QUrl& url);

} // namespace glimmerdeck::app
