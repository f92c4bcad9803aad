#pragma once

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::app {

// Until first-run set-up exists, a home that has not been set up counts as set up with the default
// sources: the photo library folder (the Pictures folder's Screenshots) and the Desktop. Writes what
// finishing set-up would have written; a home already set up is left as it is.
void applyDefaultSourcesIfNotSetUp(Settings& settings);

} // namespace glimmerdeck::app
