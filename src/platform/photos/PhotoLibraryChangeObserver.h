#pragma once

namespace glimmerdeck::platform {

// Told that the photo library's items changed: an item came, went, or had its file replaced.
// Called on a thread of the provider; it must return quickly and must not register or unregister
// observers from inside the call.
class PhotoLibraryChangeObserver {
public:
    virtual ~PhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange() = 0;
};

} // namespace glimmerdeck::platform
