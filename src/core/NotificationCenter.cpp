/*
 * Delivers named notifications by copying the matching observers under the lock, then calling or
 * queueing their handlers once it is released. The copies share each observer's Registration, so a
 * removal also reaches deliveries already under way: the active flag is tested again just before a
 * handler runs.
 */
#include "core/NotificationCenter.h"

#include <QThread>

namespace glimmerdeck {

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
    if (this != &other) {
        reset();
        // Emptying the source keeps its destructor from removing the observer that has just moved
        // here.
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void NotificationObservation::reset() {
    if (m_center) m_center->remove(m_id);
    m_center = nullptr;
    m_id = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationObservation NotificationCenter::addObserver(const QString& name, const QObject* sender, QObject* context,
                                                        Handler handler) {
    Q_ASSERT(context);
    std::lock_guard lock(m_mutex);
    // Ids count up from 1, so the id of an erased observer does not match a later one.
    const auto id = m_nextId++;
    m_observers.push_back({id, name, sender, context, std::make_shared<Registration>(std::move(handler))});
    return NotificationObservation(this, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const Observer& o) {
        if (o.id != id) return false;
        o.registration->active = false;
        return true;
    });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const QObject* sender) {
    std::vector<Observer> matching;
    {
        std::lock_guard lock(m_mutex);
        // Observers whose context has died are swept out here, on the next post of any name.
        std::erase_if(m_observers, [](const Observer& o) { return o.context.isNull(); });
        for (const auto& o : m_observers) {
            // An observer bound to a sender gets nothing from a post with a null sender.
            if ((o.name.isEmpty() || o.name == name) && (!o.sender || o.sender == sender)) matching.push_back(o);
        }
    }
    // From here on the lock is free, so a handler may post, add observers or drop observations
    // without deadlock.
    const Notification note{name, userInfo, sender};
    for (const auto& o : matching) {
        QObject* context = o.context.data();
        if (!context) continue;
        if (context->thread() == QThread::currentThread()) {
            // A handler called earlier in this loop may have removed this observer.
            if (o.registration->active) o.registration->handler(note);
        } else {
            // Queued with the context object, so it is dropped if the observer's object dies first.
            QMetaObject::invokeMethod(
                context,
                [registration = o.registration, note] {
                    if (registration->active) registration->handler(note);
                },
                Qt::QueuedConnection);
        }
    }
}

} // namespace glimmerdeck
