#pragma once

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::app {

// The sources a first run's "Get Started" sets up: the photo library folder (the Pictures folder's
// Screenshots) and the Desktop, when the user has one apart from the home folder. Completing the
// set-up is left to the caller.
void writeDefaultSources(Settings& settings);

} // namespace glimmerdeck::app
