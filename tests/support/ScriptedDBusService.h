#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace glimmerdeck::test {

// A service on a bus that answers each method as the test scripts it, and records every call. It owns
// `serviceName` and answers at `path` on its own connection. A method without a script gets the bus's
// "unknown method" error. Calls of a held method wait unanswered until release(), which answers them
// by the method's script at that time; the test's event loop must run for calls to arrive.
class ScriptedDBusService : public QDBusVirtualObject {
public:
    // Builds the reply to a call (QDBusMessage::createReply or createErrorReply on the call).
    using Script = std::function<QDBusMessage(const QDBusMessage& call)>;

    ScriptedDBusService(QDBusConnection connection, QString serviceName, QString path);
    ~ScriptedDBusService() override;

    // False when the path or the name could not be taken.
    bool isRegistered() const { return m_registered; }

    void script(const QString& member, Script script);
    // Answers `member` with these values (their variant types decide the wire types).
    void answer(const QString& member, const QVariantList& values);
    void fail(const QString& member, const QString& errorName, const QString& message);
    void hold(const QString& member);
    // Answers the held calls of `member` and stops holding it; returns how many were waiting.
    int release(const QString& member);

    // The calls received so far, in order.
    std::vector<QDBusMessage> calls() const;
    std::vector<QDBusMessage> calls(const QString& member) const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage replyTo(const QDBusMessage& call) const;

    QDBusConnection m_connection;
    QString m_serviceName;
    QString m_path;
    bool m_registered = false;
    mutable std::mutex m_mutex;
    std::map<QString, Script> m_scripts;
    std::map<QString, std::vector<QDBusMessage>> m_held; // a key present = the member is held
    std::vector<QDBusMessage> m_calls;
};

} // namespace glimmerdeck::test
