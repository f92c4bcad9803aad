#pragma once

#include "models/ModelState.h"

#include <QMap>
#include <QString>

#include <optional>

namespace glimmerdeck::models {

// The published readiness of the local models: the aggregate flags and texts the user interface
// shows, and one state per model by identifier.
struct ReadinessState {
    enum class LaunchUI { blocking, skipped };

    bool loadingActive = false;          // some model is loading
    std::optional<QString> loadingError; // the user-facing error; kept across idle and active
    Readiness blocking = Readiness::pending;
    Readiness all = Readiness::pending;
    Readiness search = Readiness::pending;
    LaunchUI launchUI = LaunchUI::blocking;
    double progress = 0;
    QString currentModelName;
    QMap<QString, ModelState> models;
};

} // namespace glimmerdeck::models
