#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <vector>

namespace glimmerdeck {

struct Notification {
    QString name;
    QVariantMap userInfo;
    const QObject* sender = nullptr;
};

class NotificationCenter;

// Keeps an observer registered; dropping it (or its context object's destruction) removes it.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(NotificationCenter* center, std::uint64_t id) : m_center(center), m_id(id) {}
    NotificationObservation(NotificationObservation&& other) noexcept { *this = std::move(other); }
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    ~NotificationObservation() { reset(); }
    void reset();

private:
    NotificationCenter* m_center = nullptr;
    std::uint64_t m_id = 0;
};

// In-process notifications by name. Observers filter by name and, optionally, by sender, and are
// called on the thread of their context object: directly when the poster is on that thread,
// otherwise queued to it.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty `name` observes every name; a null `sender` observes every sender. The observer lives
    // until the returned observation is dropped or `context` is destroyed.
    [[nodiscard]] NotificationObservation addObserver(const QString& name, const QObject* sender, QObject* context,
                                                      Handler handler);
    void post(const QString& name, const QVariantMap& userInfo = {}, const QObject* sender = nullptr);

private:
    friend class NotificationObservation;
    struct Registration {
        explicit Registration(Handler h) : handler(std::move(h)) {}
        Handler handler;
        std::atomic<bool> active{true}; // cleared on removal, so a notification still queued is dropped
    };
    struct Observer {
        std::uint64_t id;
        QString name;
        const QObject* sender;
        QPointer<QObject> context;
        std::shared_ptr<Registration> registration;
    };
    void remove(std::uint64_t id);

    std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::vector<Observer> m_observers;
};

} // namespace glimmerdeck
