#pragma once

namespace glimmerdeck::processing {

// The state machine's view of the Photos library: only whether it is switched on.
class PhotosLibraryProviding {
public:
    virtual ~PhotosLibraryProviding() = default;
    virtual bool isPhotosLibraryEnabled() const = 0;
};

} // namespace glimmerdeck::processing
