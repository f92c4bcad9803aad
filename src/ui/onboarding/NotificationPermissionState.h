#pragma once

namespace glimmerdeck::ui {

// The app's notification permission as the first run shows it.
enum class NotificationPermissionState { denied, granted, notDetermined };

} // namespace glimmerdeck::ui
