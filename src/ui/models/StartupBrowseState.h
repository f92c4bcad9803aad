#pragma once

#include "library/ScreenshotSourceSet.h"
#include "sources/StartupBrowsePreview.h"

#include <optional>

namespace glimmerdeck::ui {

// The phase of a window's warm start with the preview and the hand-off set it carries across phases.
// It is the product of three independent values: whether the startup browse is in progress, the
// preview and the hand-off set. The phase follows from them, so writing one never changes what the
// other two read:
//   in progress, preview      -> previewing      in progress, no preview  -> pending
//   ended, hand-off set       -> handingOff      ended, no hand-off set   -> live
class StartupBrowseState {
public:
    enum class Phase { pending, previewing, handingOff, live };

    Phase phase() const {
        if (m_inProgress) return m_preview ? Phase::previewing : Phase::pending;
        return m_handoffAssets ? Phase::handingOff : Phase::live;
    }
    bool isInProgress() const { return m_inProgress; }
    // The preview of `previewing`, the retained one of `handingOff` and `live`; none in `pending`.
    const std::optional<sources::StartupBrowsePreview>& preview() const { return m_preview; }
    // The retained set of `pending` and `previewing`, the set of `handingOff`; none in `live`.
    const std::optional<library::ScreenshotSourceSet>& handoffAssets() const { return m_handoffAssets; }

    // Each returns whether the state changed: writing the current flag, or a hand-off set equal to the
    // current one element by element, changes nothing. A preview write always counts.
    bool setInProgress(bool inProgress) {
        if (inProgress == m_inProgress) return false;
        m_inProgress = inProgress;
        return true;
    }
    bool setPreview(std::optional<sources::StartupBrowsePreview> preview) {
        m_preview = std::move(preview);
        return true;
    }
    bool setHandoffAssets(std::optional<library::ScreenshotSourceSet> assets) {
        if (assets == m_handoffAssets) return false;
        m_handoffAssets = std::move(assets);
        return true;
    }

private:
    bool m_inProgress = false;
    std::optional<sources::StartupBrowsePreview> m_preview;
    std::optional<library::ScreenshotSourceSet> m_handoffAssets;
};

} // namespace glimmerdeck::ui
