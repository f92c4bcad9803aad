#pragma once

namespace glimmerdeck::app {

// How the quit clean-up ended: within its time limit, or cut off by it.
enum class TerminationPreparationOutcome { completed, timedOut };

} // namespace glimmerdeck::app
