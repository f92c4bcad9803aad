#pragma once

namespace glimmerdeck {

// The load state of one model of a processor. A load starts only from `unloaded`; a failed load
// returns to `unloaded`.
enum class ProcessorModelLoadState { unloaded, loading, loaded };

} // namespace glimmerdeck
