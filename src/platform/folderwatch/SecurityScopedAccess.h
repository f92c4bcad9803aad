#pragma once

#include <QString>

namespace glimmerdeck::platform {

// Access to a user-chosen folder outside the app's own: on Linux every readable folder is open to
// the app, so starting access always succeeds and only counts, per path, how often it is held. The
// counts let callers check that they balance their starts and stops. Thread-safe.
class SecurityScopedAccess {
public:
    SecurityScopedAccess() = delete;

    // Always true: access is granted.
    static bool start(const QString& path);
    // Ends one start of the path; a stop without a start is ignored.
    static void stop(const QString& path);
    // Starts of the path not yet stopped.
    static int activeCount(const QString& path);

    // Access held for the guard's lifetime.
    class Held {
    public:
        explicit Held(QString path) : m_path(std::move(path)), m_granted(start(m_path)) {}
        ~Held() {
            if (m_granted) stop(m_path);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        QString m_path;
        bool m_granted;
    };
};

} // namespace glimmerdeck::platform
