#pragma once

#include "core/TaskHandle.h"
#include "ui/models/HiddenAssetController.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// Stores the hidden mark a gallery cell's menu asks for: toggle() asks the controller for the opposite
// of the status the cell shows, and once the store succeeds tells `onHiddenStatusChange` the new
// status, which the window folds into its hidden ids (what the cells then show). A second toggle of the
// same screenshot while the first is stored cancels the first: that request may still reach the store,
// but only the last one reports. A failed store is logged as an error and reports nothing; a cancelled
// one is silent. Keyed by screenshot, so it outlives the recycled cells. A store still running when
// this goes finishes on its own and reports nothing. Main thread only.
class ScreenshotHiddenStatusToggle {
public:
    using HiddenStatusChange = std::function<void(const QString& assetID, bool hidden)>;

    ScreenshotHiddenStatusToggle(HiddenAssetController controller, HiddenStatusChange onHiddenStatusChange);
    ~ScreenshotHiddenStatusToggle();
    ScreenshotHiddenStatusToggle(const ScreenshotHiddenStatusToggle&) = delete;
    ScreenshotHiddenStatusToggle& operator=(const ScreenshotHiddenStatusToggle&) = delete;

    // `shownHidden` is the status the cell shows now.
    void toggle(const QString& assetID, bool shownHidden);
    // A store for the screenshot is running.
    bool isStoring(const QString& assetID) const { return m_running.contains(assetID); }

private:
    void finish(const QString& assetID, bool hidden, const std::optional<QString>& failure);

    HiddenAssetController m_controller;
    HiddenStatusChange m_onHiddenStatusChange;
    QHash<QString, std::shared_ptr<TaskHandle>> m_running;
    // What a finished store reaches this through; gone with this.
    std::shared_ptr<ScreenshotHiddenStatusToggle*> m_self;
};

} // namespace glimmerdeck::ui
