/*
 * Answers D-Bus method calls from a table of scripts and logs each one. An incoming call is
 * recorded first, then either parked under its member name, if that member is held, or answered at
 * once through replyTo(). Releasing a member sends its parked calls down the same replyTo() path.
 * One mutex guards the scripts, the parked calls and the log, and it is let go before a script
 * runs or a reply is sent.
 */
#include "support/ScriptedDBusService.h"

namespace glimmerdeck::test {

ScriptedDBusService::ScriptedDBusService(QDBusConnection connection, QString serviceName, QString path)
    : m_connection(std::move(connection)), m_serviceName(std::move(serviceName)), m_path(std::move(path)) {
    // The chain stops at the first failure, so the name is requested only once the object answers
    // at its path: a client that waits for the name can call straight away.
    m_registered = m_connection.isConnected() && m_connection.registerVirtualObject(m_path, this) &&
                   m_connection.registerService(m_serviceName);
}

ScriptedDBusService::~ScriptedDBusService() {
    m_connection.unregisterService(m_serviceName);
    m_connection.unregisterObject(m_path);
}

void ScriptedDBusService::script(const QString& member, Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts[member] = std::move(script);
}

void ScriptedDBusService::answer(const QString& member, const QVariantList& values) {
    script(member, [values](const QDBusMessage& call) { return call.createReply(values); });
}

void ScriptedDBusService::fail(const QString& member, const QString& errorName, const QString& message) {
    script(member, [errorName, message](const QDBusMessage& call) { return call.createErrorReply(errorName, message); });
}

void ScriptedDBusService::hold(const QString& member) {
    std::lock_guard lock(m_mutex);
    // try_emplace leaves an existing entry alone, so holding a member twice keeps the calls
    // already waiting.
    m_held.try_emplace(member);
}

int ScriptedDBusService::release(const QString& member) {
    std::vector<QDBusMessage> waiting;
    {
        std::lock_guard lock(m_mutex);
        const auto held = m_held.find(member);
        if (held == m_held.end()) return 0;
        waiting = std::move(held->second);
        // The key goes in the same locked step that takes the calls, so none can be parked in
        // between and left without an answer.
        m_held.erase(held);
    }
    for (const QDBusMessage& call : waiting) m_connection.send(replyTo(call));
    return static_cast<int>(waiting.size());
}

std::vector<QDBusMessage> ScriptedDBusService::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<QDBusMessage> ScriptedDBusService::calls(const QString& member) const {
    std::vector<QDBusMessage> found;
    for (const QDBusMessage& call : calls()) {
        if (call.member() == member) found.push_back(call);
    }
    return found;
}

QString ScriptedDBusService::introspect(const QString&) const { return {}; }

bool ScriptedDBusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(message);
        if (const auto held = m_held.find(message.member()); held != m_held.end()) {
            held->second.push_back(message);
            return true;
        }
    }
    connection.send(replyTo(message));
    return true;
}

QDBusMessage ScriptedDBusService::replyTo(const QDBusMessage& call) const {
    // The script is copied out so that it runs without the mutex and may itself call script() or
    // calls().
    Script script;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_scripts.find(call.member()); found != m_scripts.end()) script = found->second;
    }
    if (!script) {
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                     QStringLiteral("No script for %1").arg(call.member()));
    }
    return script(call);
}

} // namespace glimmerdeck::test
