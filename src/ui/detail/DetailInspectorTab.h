#pragma once

namespace glimmerdeck::ui {

// The detail inspector's tabs; no tab (std::nullopt) hides the inspector.
enum class DetailInspectorTab { info, source, similar };

} // namespace glimmerdeck::ui
