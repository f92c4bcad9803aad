#pragma once

namespace glimmerdeck::ui::test {

// Two ends of a drag between processes on the X display of the environment, each a window at a fixed
// place with no window manager needed.
//
// "--screenshot-drag-source <file> <export root>": a 200 × 200 window at (0, 0) that starts a drag of
// the file (exported into the export root) when a press on it moves; prints "ready" once shown, then
// "dropped <Qt::DropAction>" when the drag ends.
//
// "--screenshot-drop-receiver": a 200 × 200 window at (300, 0) that takes drops of URLs; prints
// "ready" once shown; at the first move of a drag over it asks for the URLs and prints one line
// "url <encoded URL> <size> <SHA-256 hex of the file>" per URL, then "asked"; "done" on the drop.
int runScreenshotDragSource(int argc, char** argv);
int runScreenshotDropReceiver(int argc, char** argv);

inline const char* const screenshotDragSourceMode = "--screenshot-drag-source";
inline const char* const screenshotDropReceiverMode = "--screenshot-drop-receiver";

} // namespace glimmerdeck::ui::test
