#pragma once

#include <memory>

namespace glimmerdeck {

// A shared pointer to an object someone else keeps alive (a process-wide service), for an interface
// that takes shared ownership. It never deletes the object.
template <typename T> std::shared_ptr<T> unowned(T& object) { return std::shared_ptr<T>(std::shared_ptr<void>{}, &object); }

} // namespace glimmerdeck
