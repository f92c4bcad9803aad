/*
 * Holds the process-wide coordinator, made at the first shared() call.
 */
#include "app/AppCommandCoordinator.h"

namespace glimmerdeck::app {

AppCommandCoordinator& AppCommandCoordinator::shared() {
    static AppCommandCoordinator coordinator;
    return coordinator;
}

} // namespace glimmerdeck::app
