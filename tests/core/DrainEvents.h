#pragma once

#include <QCoreApplication>

namespace glimmerdeck::test {

// Lets the resumptions queued to this thread run (and those they queue in turn, a few levels deep).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

} // namespace glimmerdeck::test
