/*
 * Reads JSON-RPC messages from a transport one at a time and sends any reply back over the same
 * transport. start() connects and launches the reader, which decodes, dispatches and answers each
 * message; waitUntilCompleted() resumes once the stream ends or stop() is called. Handlers are
 * looked up on arrival, so a method must be registered before its first request, which otherwise
 * gets a method-not-found error. The coroutines share one State through a shared pointer.
 */
#pragma once

#include "assistant/MCPServerSession.h"
#include "core/SharedResult.h"
#include "core/TaskHandle.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcError.h"

#include <map>

namespace glimmerdeck::test {

// A plain session for the transport layer's tests: answers each request in turn (initialize through
// the hook, ping, the registered methods), runs registered notification handlers, and ends when the
// inbound stream ends. The real session's protocol rules are not its concern.
class ScriptedMCPSession final : public assistant::MCPServerSession {
public:
    void registerMethodHandler(std::string method, MethodHandler handler) override {
        // Registering the same name again replaces the earlier handler.
        m_state->methods[std::move(method)] = std::move(handler);
    }
    void registerNotificationHandler(std::string method, NotificationHandler handler) override {
        m_state->notifications[std::move(method)] = std::move(handler);
    }
    QCoro::Task<> start(std::shared_ptr<assistant::MCPTransport> transport, InitializeHook hook) override {
        // A copy in the coroutine frame keeps the state alive across suspensions.
        const auto state = m_state;
        state->transport = transport;
        state->hook = std::move(hook);
        co_await transport->connect();
        // Started after connect() has finished, so reading begins on a connected transport.
        // Assigning m_reader uses this, so the session must still exist at that point.
        m_reader = TaskHandle::start([state](CancellationToken) -> QCoro::Task<> {
            auto reading = read(state);
            co_await std::move(reading);
        });
    }
    QCoro::Task<> waitUntilCompleted() override {
        const auto state = m_state;
        co_await state->completed.result();
    }
    QCoro::Task<> stop() override {
        const auto state = m_state;
        // The transport is null until start(), so stopping an unstarted session only marks it
        // completed.
        if (state->transport) co_await state->transport->disconnect();
        state->completed.setValue();
    }
    QCoro::Task<> notifyToolListChanged() override {
        const auto state = m_state;
        if (!state->transport) co_return;
        auto sending = state->transport->send(QByteArray(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"));
        co_await std::move(sending);
    }

private:
    struct State {
        std::shared_ptr<assistant::MCPTransport> transport;
        InitializeHook hook;
        std::map<std::string, MethodHandler> methods;
        std::map<std::string, NotificationHandler> notifications;
        // Set by stop() and also by read() when its loop ends.
        SharedResult<void> completed;
    };

    static QCoro::Task<> read(std::shared_ptr<State> state) {
        const auto stream = state->transport->receive();
        // A failing stream ends the loop like a normal end, so waiters are still released.
        try {
            while (auto message = co_await stream->next()) {
                // Each message is finished before the next is read, so replies keep request order
                // and a slow handler delays later ones.
                auto handling = handle(state, *message);
                co_await std::move(handling);
            }
        } catch (...) {
        }
        state->completed.setValue();
    }

    // bytes may be a reference because read() keeps the message alive while awaiting this
    // coroutine.
    static QCoro::Task<> handle(std::shared_ptr<State> state, const QByteArray& bytes) {
        mcp::JsonValue message;
        try {
            message = mcp::decodeJson(bytes.toStdString());
        } catch (const std::exception&) {
            // Undecodable input gets no reply, and reading goes on.
            co_return;
        }
        if (!message.is_object() || !message.contains("method")) co_return;
        const std::string method = message["method"].get<std::string>();
        std::optional<mcp::JsonValue> params;
        if (message.contains("params")) params = message["params"];
        // Without an id it is a notification, which gets no answer even when no handler is
        // registered.
        if (!message.contains("id")) {
            if (const auto handler = state->notifications.find(method); handler != state->notifications.end()) {
                auto handling = handler->second(params);
                co_await std::move(handling);
            }
            co_return;
        }
        mcp::JsonValue reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
        try {
            if (method == "initialize") {
                // Missing params or clientInfo become an empty object, giving an empty name and
                // version.
                const mcp::JsonValue info = params ? params->value("clientInfo", mcp::JsonValue::object())
                                                   : mcp::JsonValue::object();
                assistant::MCPClientInfo client{QString::fromStdString(info.value("name", std::string())),
                                                QString::fromStdString(info.value("version", std::string()))};
                auto hooking = state->hook(std::move(client));
                co_await std::move(hooking);
                reply["result"] = {{"protocolVersion", "2025-06-18"}};
            } else if (method == "ping") {
                reply["result"] = mcp::JsonValue::object();
            } else if (const auto handler = state->methods.find(method); handler != state->methods.end()) {
                auto answering = handler->second(params);
                // The right side is evaluated first, so a throwing handler leaves no result member
                // beside the error.
                reply["result"] = co_await std::move(answering);
            } else {
                throw mcp::JsonRpcError::methodNotFound();
            }
        } catch (const mcp::JsonRpcError& error) {
            // Handlers choose their own error by throwing JsonRpcError; other standard exceptions
            // become a general internal error.
            reply["error"] = error.toJson();
        } catch (const std::exception&) {
            reply["error"] = mcp::JsonRpcError::internalError().toJson();
        }
        const std::string text = mcp::encodeJson(reply);
        // A failed send is dropped so the reader can continue with the next message.
        try {
            auto sending = state->transport->send(QByteArray::fromStdString(text));
            co_await std::move(sending);
        } catch (...) {
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<TaskHandle> m_reader;
};

} // namespace glimmerdeck::test
