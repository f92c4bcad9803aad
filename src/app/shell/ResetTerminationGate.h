#pragma once

namespace glimmerdeck::app {

// Keeps "Delete All Data…" and quitting apart. The state only moves forward: idle → cleaningUp when a
// reset starts, cleaningUp → prepared once its data is gone. A quit is refused while cleaningUp and
// goes ahead at once, without clean-up, when prepared. Main thread.
class ResetTerminationGate {
public:
    enum class State { idle, cleaningUp, prepared };

    State state = State::idle;
};

} // namespace glimmerdeck::app
