#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// What the first run's model card shows: the readiness readings of the models and whether the
// network is reachable.
struct SetupStepPresentation {
    bool isLoading = false;
    double progress = 0; // 0 to 1 while loading
    bool isReady = false;
    // What failed, in one sentence a person can act on.
    std::optional<QString> errorMessage;
    bool isConnected = true;
    // The failure's technical account, the sentence's tooltip.
    QString errorDetail = {};

    friend bool operator==(const SetupStepPresentation&, const SetupStepPresentation&) = default;
};

} // namespace glimmerdeck::ui
