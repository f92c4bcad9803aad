#include "ui/models/StartupBrowseAccessObserver.h"

#include "platform/photos/PhotoAssetProvider.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace glimmerdeck::ui {

StartupBrowseAccessObserver::StartupBrowseAccessObserver(std::shared_ptr<platform::PhotoAssetProvider> source,
                                                         std::function<void()> invalidate)
    : m_source(std::move(source)), m_invalidate(std::make_shared<std::function<void()>>(std::move(invalidate))) {
    if (m_source) m_source->registerChangeObserver(*this);
}

StartupBrowseAccessObserver::~StartupBrowseAccessObserver() {
    // Returns once a call under way has ended, so no call starts after this.
    if (m_source) m_source->unregisterChangeObserver(*this);
}

void StartupBrowseAccessObserver::photoLibraryDidChange() {
    // The weak reference is only locked on the main thread, where the observer is destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [invalidate = std::weak_ptr<std::function<void()>>(m_invalidate)] {
            if (const auto call = invalidate.lock()) (*call)();
        },
        Qt::QueuedConnection);
}

} // namespace glimmerdeck::ui
