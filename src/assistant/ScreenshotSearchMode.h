#pragma once

namespace glimmerdeck::assistant {

// How a screenshot search runs; "auto" is no mode but the request to choose one.
enum class ScreenshotSearchMode { semantic, ocr, hybrid };

} // namespace glimmerdeck::assistant
