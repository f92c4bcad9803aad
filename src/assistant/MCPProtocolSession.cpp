/*
 * Runs the server side of JSON-RPC over a message stream: one loop reads frames, and detached
 * coroutines answer requests and send the results through the transport. Session methods and those
 * coroutines work on one shared State, so either side can outlast the other. The loop counts a
 * request before launching its answer and pauses when too many are running. Completion is
 * signalled once, when reading has ended and the count is zero, or at once on stop or destruction.
 * Handlers belong in the maps before start, because requests are looked up there as they arrive.
 */
#include "assistant/MCPProtocolSession.h"

#include "assistant/MCPTransportError.h"
#include "core/SharedResult.h"
#include "engines/mcp/JsonRpcMessage.h"
#include "engines/mcp/JsonEncoder.h"

#include <algorithm>
#include <map>
#include <utility>

namespace glimmerdeck::assistant {

using mcp::JsonRpcError;
using mcp::JsonRpcResponse;
using mcp::JsonValue;

namespace {

// The JSON-RPC error a failure turns into. Transport failures use the implementation-defined server
// error range, as clients of this protocol expect.
JsonRpcError jsonRpcErrorFor(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind the pointer is recovered. A JsonRpcError goes out
    // unchanged. A hook that throws a connectionClosed transport error yields -32000 with
    // "Connection closed". Any unrelated exception becomes a plain internal error, so its own text
    // does not reach the client.
    try {
        std::rethrow_exception(failure);
    } catch (const JsonRpcError& error) {
        return error;
    } catch (const MCPTransportError& error) {
        if (error.kind() == MCPTransportError::Kind::internal) return JsonRpcError::internalError();
        return JsonRpcError(-32000, error.kind() == MCPTransportError::Kind::connectionClosed
                                        ? std::string("Connection closed")
                                        : std::string("Transport error"));
    } catch (...) {
        return JsonRpcError::internalError();
    }
}

// Gives nothing for a non-object, a missing key and a value of another kind alike, so {"name": 5}
// reads the same as no name. An empty string still counts as present.
std::optional<std::string> stringMember(const JsonValue& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

// The order matters: negotiatedProtocolVersion() falls back to the last element, so a new version
// has to be appended at the end.
const std::vector<std::string>& MCPProtocolSession::supportedProtocolVersions() {
    static const std::vector<std::string> versions{"2024-11-05", "2025-03-26", "2025-06-18"};
    return versions;
}

std::string MCPProtocolSession::negotiatedProtocolVersion(std::string_view requested) {
    const auto& versions = supportedProtocolVersions();
    // Asked for "2024-11-05" it answers "2024-11-05"; asked for "2023-01-01", which is not in the
    // list, it answers "2025-06-18".
    if (std::find(versions.begin(), versions.end(), requested) != versions.end()) return std::string(requested);
    return versions.back();
}

// Coroutines that run detached take a shared pointer to this state as their first step.
// handleFrame(), answer() and the others that take none rely on being awaited by a coroutine that
// already holds one, so launching them on their own would need the same hold.
struct MCPProtocolSession::State : std::enable_shared_from_this<State> {
    enum class Initialization { notStarted, running, done };

    explicit State(MCPServerInfo serverInfo) : m_serverInfo(std::move(serverInfo)) {}

    QCoro::Task<> readLoop();
    QCoro::Task<> handleFrame(mcp::JsonRpcFrame frame);
    // The answer to one message, or nothing for a message that calls for none.
    QCoro::Task<std::optional<JsonRpcResponse>> answer(mcp::JsonRpcMessage message);
    QCoro::Task<JsonRpcResponse> answerRequest(mcp::JsonRpcRequest request);
    QCoro::Task<JsonValue> initialize(std::optional<JsonValue> params);
    QCoro::Task<> answerRequestAndSend(mcp::JsonRpcMessage message);
    QCoro::Task<> answerBatch(std::vector<mcp::JsonRpcMessage> messages);
    QCoro::Task<> sendValue(JsonValue value);
    void requestStarted();
    void requestFinished();
    void finishIfDrained();
    void wakeReader();

    MCPServerInfo m_serverInfo;
    std::map<std::string, MethodHandler> m_methods;
    std::map<std::string, NotificationHandler> m_notifications;
    InitializeHook m_initializeHook;
    std::shared_ptr<MCPTransport> m_transport;
    // Only `done` opens the registered methods; `running` covers the time the hook is deciding and
    // already refuses a second initialize.
    Initialization m_initialization = Initialization::notStarted;
    std::optional<std::string> m_protocolVersion;
    bool m_started = false;
    // Stopping discards answers that are not yet sent, whereas m_readingEnded alone still lets the
    // running requests be answered.
    bool m_stopped = false;
    bool m_readingEnded = false;
    // One batch counts once, however many messages it carries. Each requestStarted() must be
    // matched by exactly one requestFinished(), or reading stalls and completion never comes by
    // draining.
    int m_requestsRunning = 0;
    // Set when the read loop has to wait for a slot, and emptied by wakeReader().
    std::shared_ptr<SharedResult<void>> m_requestSlotFreed;
    std::shared_ptr<SharedResult<void>> m_completed = std::make_shared<SharedResult<void>>();
};

MCPServerSessionFactory MCPProtocolSession::factory() {
    return [](const MCPServerInfo& info) -> std::unique_ptr<MCPServerSession> {
        return std::make_unique<MCPProtocolSession>(info);
    };
}

MCPProtocolSession::MCPProtocolSession(MCPServerInfo serverInfo)
    : m_state(std::make_shared<State>(std::move(serverInfo))) {}

MCPProtocolSession::~MCPProtocolSession() {
    // Requests still running finish on their own; their answers go nowhere once the transport is closed.
    m_state->m_stopped = true;
    // Anyone still in waitUntilCompleted() holds the result itself, so completing it here releases
    // them even though the session is going away.
    if (!m_state->m_completed->isFinished()) m_state->m_completed->setValue();
    m_state->wakeReader();
    // The read loop waits on the stream, which only its end wakes; this session is its one reader.
    if (m_state->m_transport) m_state->m_transport->receive()->finish();
}

std::optional<std::string> MCPProtocolSession::protocolVersion() const { return m_state->m_protocolVersion; }

bool MCPProtocolSession::isInitialized() const { return m_state->m_initialization == State::Initialization::done; }

void MCPProtocolSession::registerMethodHandler(std::string method, MethodHandler handler) {
    m_state->m_methods[std::move(method)] = std::move(handler);
}

void MCPProtocolSession::registerNotificationHandler(std::string method, NotificationHandler handler) {
    m_state->m_notifications[std::move(method)] = std::move(handler);
}

QCoro::Task<> MCPProtocolSession::start(std::shared_ptr<MCPTransport> transport, InitializeHook hook) {
    // The local copy keeps the state alive across the wait below, during which the session object
    // may be destroyed; nothing after the wait may go through `this`.
    const auto state = m_state;
    state->m_started = true;
    state->m_transport = std::move(transport);
    state->m_initializeHook = std::move(hook);
    auto transportHeld = state->m_transport;
    try {
        auto connecting = transportHeld->connect();
        co_await std::move(connecting);
    } catch (...) {
        // No read loop will run after a failed connect, so the state is marked as drained here;
        // otherwise waitUntilCompleted() would keep waiting. The caller still gets the connect
        // error.
        state->m_readingEnded = true;
        state->finishIfDrained();
        throw;
    }
    // stop() may have run while the connect was pending, in which case reading must not begin.
    if (!state->m_stopped) state->readLoop(); // runs on its own, holding the state
}

QCoro::Task<> MCPProtocolSession::waitUntilCompleted() {
    if (!m_state->m_started) co_return;
    // Held locally because the destructor completes this result, and the waiter then resumes
    // without the session.
    auto done = m_state->m_completed;
    co_await done->result();
}

QCoro::Task<> MCPProtocolSession::stop() {
    const auto state = m_state;
    state->m_stopped = true;
    state->m_readingEnded = true;
    // Waiters are released before the disconnect, so they do not depend on how long it takes. The
    // check keeps a repeated stop, or one after a normal end, from setting the result twice.
    if (!state->m_completed->isFinished()) state->m_completed->setValue();
    // A read loop waiting for a free slot would otherwise sleep on; once woken it sees m_stopped
    // and leaves.
    state->wakeReader();
    if (auto transport = state->m_transport) {
        auto disconnecting = transport->disconnect();
        co_await std::move(disconnecting);
    }
}

QCoro::Task<> MCPProtocolSession::notifyToolListChanged() {
    const auto state = m_state;
    // Without a transport, sendValue() throws, and here that reaches the caller instead of being
    // dropped as it is for answers.
    auto sending = state->sendValue(mcp::JsonRpcNotification{"notifications/tools/list_changed", std::nullopt}.toJson());
    co_await std::move(sending);
}

QCoro::Task<> MCPProtocolSession::State::sendValue(JsonValue value) {
    // The copy keeps the transport alive until the send has finished.
    auto transport = m_transport;
    if (!transport) throw MCPTransportError::internal(QStringLiteral("Transport not connected"));
    const std::string bytes = mcp::encodeJson(value);
    auto sending = transport->send(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    co_await std::move(sending);
}

QCoro::Task<> MCPProtocolSession::State::readLoop() {
    // The loop is launched without being awaited, so this is what keeps the state alive while it
    // waits.
    const auto self = shared_from_this();
    const auto stream = m_transport->receive();
    while (!m_stopped) {
        // A peer that does not read its answers holds its slots; the next message waits in the transport.
        while (m_requestsRunning >= kMaximumRequestsInFlight && !m_stopped) {
            // With 8 requests running the loop parks here and leaves the ninth message in the
            // stream. After a wake the count is checked again, and so is m_stopped, since stop()
            // uses the same wake.
            if (!m_requestSlotFreed) m_requestSlotFreed = std::make_shared<SharedResult<void>>();
            auto freed = m_requestSlotFreed; // kept alive across the wait, whoever resets the member
            co_await freed->result();
        }
        if (m_stopped) break;
        std::optional<QByteArray> message;
        try {
            auto receiving = stream->next();
            message = co_await std::move(receiving);
        } catch (...) {
            break; // the stream ended with an error: the session is over
        }
        // An empty optional is the normal end of the stream. A message that arrives after a stop
        // is dropped unhandled.
        if (!message || m_stopped) break;
        auto handling = handleFrame(mcp::parseJsonRpcFrame(std::string_view(message->constData(), message->size())));
        co_await std::move(handling);
    }
    // Completes the session now if nothing is running; otherwise the last requestFinished() does
    // it.
    m_readingEnded = true;
    finishIfDrained();
}

QCoro::Task<> MCPProtocolSession::State::handleFrame(mcp::JsonRpcFrame frame) {
    if (auto* batch = std::get_if<mcp::JsonRpcBatch>(&frame)) {
        // Before a successful initialize the optional is empty and compares unequal, so a batch is
        // refused then too. The refusal carries no id, and a failure to send it is ignored so that
        // reading goes on.
        if (m_protocolVersion != std::string(batchProtocolVersion)) {
            try {
                auto refusing = sendValue(
                    JsonRpcResponse::failure(std::nullopt, JsonRpcError::invalidRequest("Batches are not supported"))
                        .toJson());
                co_await std::move(refusing);
            } catch (...) {
            }
            co_return;
        }
        // Counted before the launch: a task starts running at once and may finish before the call
        // returns, and its requestFinished() must find the count already raised.
        requestStarted();
        answerBatch(std::move(batch->messages)); // runs on its own, holding the state
        co_return;
    }
    // Narrows the frame to a single message. Batches have returned above; their branch is there
    // because the visitor must compile for every alternative.
    mcp::JsonRpcMessage message = std::visit(
        [](auto&& value) -> mcp::JsonRpcMessage {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, mcp::JsonRpcBatch>) {
                return mcp::JsonRpcInvalidMessage{JsonRpcError::invalidRequest(), std::nullopt};
            } else {
                return std::move(value);
            }
        },
        std::move(frame));
    // Awaiting here means a slow notification handler holds up all further reading, although it
    // takes no slot.
    if (std::holds_alternative<mcp::JsonRpcNotification>(message)) {
        // In arrival order, before the next message is read.
        auto handling = answer(std::move(message));
        co_await std::move(handling);
        co_return;
    }
    if (std::holds_alternative<mcp::JsonRpcResponse>(message)) co_return; // this server sends no requests
    // Invalid messages come this way as well, since they are answered with an error and use a slot
    // like a request.
    requestStarted();
    answerRequestAndSend(std::move(message)); // runs on its own, holding the state
}

QCoro::Task<> MCPProtocolSession::State::answerRequestAndSend(mcp::JsonRpcMessage message) {
    const auto self = shared_from_this();
    auto answering = answer(std::move(message));
    auto response = co_await std::move(answering);
    // A response produced after a stop is dropped, but the slot below is still given back.
    if (response && !m_stopped) {
        try {
            auto sending = sendValue(response->toJson());
            co_await std::move(sending);
        } catch (...) {
            // The connection is going; its owner notices through the stream.
        }
    }
    // Reached after a failed send too, because the error is swallowed above. The slot is held
    // until the send is over, which is what slows down a peer that does not read.
    requestFinished();
}

QCoro::Task<std::optional<JsonRpcResponse>> MCPProtocolSession::State::answer(mcp::JsonRpcMessage message) {
    if (auto* invalid = std::get_if<mcp::JsonRpcInvalidMessage>(&message)) co_return invalid->response();
    if (auto* notification = std::get_if<mcp::JsonRpcNotification>(&message)) {
        const auto handler = m_notifications.find(notification->method);
        if (handler != m_notifications.end()) {
            // The copy keeps the handler's captures alive while its coroutine is suspended, even
            // if the map entry is replaced meanwhile.
            auto run = handler->second;
            try {
                // A notification has no answer to carry an error, so whatever the handler throws
                // ends here.
                auto running = run(std::move(notification->params));
                co_await std::move(running);
            } catch (...) {
            }
        }
        co_return std::nullopt;
    }
    if (auto* request = std::get_if<mcp::JsonRpcRequest>(&message)) {
        auto answering = answerRequest(std::move(*request));
        co_return co_await std::move(answering);
    }
    // Left for responses from the peer, which can get this far inside a batch.
    co_return std::nullopt;
}

QCoro::Task<JsonRpcResponse> MCPProtocolSession::State::answerRequest(mcp::JsonRpcRequest request) {
    try {
        // Checked ahead of the map, as is "ping", so a handler registered under either name is
        // never called.
        if (request.method == "initialize") {
            auto initializing = initialize(std::move(request.params));
            JsonValue result = co_await std::move(initializing);
            co_return JsonRpcResponse::success(request.id, std::move(result));
        }
        if (request.method == "ping") co_return JsonRpcResponse::success(request.id, JsonValue::object());
        // Thrown errors are turned into the failure answer by the catch below, under the id of the
        // request.
        if (m_initialization != Initialization::done) throw JsonRpcError::invalidRequest("Server is not initialized");
        const auto handler = m_methods.find(request.method);
        if (handler == m_methods.end()) throw JsonRpcError::methodNotFound(request.method);
        // Copied for the same reason as a notification handler: the closure must outlive the
        // suspended call.
        auto run = handler->second;
        auto running = run(std::move(request.params));
        JsonValue result = co_await std::move(running);
        co_return JsonRpcResponse::success(request.id, std::move(result));
    } catch (...) {
        co_return JsonRpcResponse::failure(request.id, jsonRpcErrorFor(std::current_exception()));
    }
}

QCoro::Task<JsonValue> MCPProtocolSession::State::initialize(std::optional<JsonValue> params) {
    // Also refuses while the hook is still deciding, so two initialize requests in flight cannot
    // both run it.
    if (m_initialization != Initialization::notStarted) throw JsonRpcError::invalidRequest("Server is already initialized");
    // Absent parameters become a null value, which fails the object check below and ends as
    // invalid params.
    const JsonValue parameters = params.value_or(JsonValue());
    const auto requested = stringMember(parameters, "protocolVersion");
    const auto clientInfo = parameters.is_object() ? parameters.find("clientInfo") : parameters.end();
    if (!requested || !parameters.is_object() || clientInfo == parameters.end()) {
        throw JsonRpcError::invalidParams("initialize needs protocolVersion and clientInfo");
    }
    const auto name = stringMember(*clientInfo, "name");
    const auto version = stringMember(*clientInfo, "version");
    if (!name || !version) throw JsonRpcError::invalidParams("clientInfo needs a name and a version");

    // Set before the first suspension; requests run concurrently, and another initialize could
    // otherwise slip in during the hook.
    m_initialization = Initialization::running;
    try {
        auto hook = m_initializeHook;
        if (hook) {
            auto deciding = hook(MCPClientInfo{QString::fromStdString(*name), QString::fromStdString(*version)});
            co_await std::move(deciding);
        }
    } catch (...) {
        // A rejected initialize leaves the session as it was, so the client may try again.
        m_initialization = Initialization::notStarted;
        throw;
    }
    // Nothing suspends between here and the version being stored, so no other request sees the
    // session initialized without a version.
    m_initialization = Initialization::done;
    m_protocolVersion = negotiatedProtocolVersion(*requested);
    JsonValue result = JsonValue::object();
    result["protocolVersion"] = *m_protocolVersion;
    result["capabilities"] = JsonValue{{"tools", JsonValue{{"listChanged", true}}}};
    result["serverInfo"] =
        JsonValue{{"name", m_serverInfo.name.toStdString()}, {"version", m_serverInfo.version.toStdString()}};
    co_return result;
}

QCoro::Task<> MCPProtocolSession::State::answerBatch(std::vector<mcp::JsonRpcMessage> messages) {
    const auto self = shared_from_this();
    JsonValue responses = JsonValue::array();
    // Messages are answered one after another, so the array follows the batch's order. Two
    // requests with a notification between them give an array of two.
    for (auto& message : messages) {
        auto answering = answer(std::move(message));
        auto response = co_await std::move(answering);
        if (response) responses.push_back(response->toJson());
    }
    // A batch of notifications alone produces no responses, and then nothing is sent, not even an
    // empty array.
    if (!responses.empty() && !m_stopped) {
        try {
            auto sending = sendValue(std::move(responses));
            co_await std::move(sending);
        } catch (...) {
        }
    }
    requestFinished();
}

void MCPProtocolSession::State::requestStarted() { ++m_requestsRunning; }

void MCPProtocolSession::State::requestFinished() {
    // Lowered before the wake because the reader checks the count again: going from 8 to 7 lets it
    // read one more message.
    --m_requestsRunning;
    wakeReader();
    finishIfDrained();
}

void MCPProtocolSession::State::wakeReader() {
    if (!m_requestSlotFreed) return;
    // Taken out of the member first, so that a later wait creates a fresh result instead of
    // finding one already set.
    auto freed = std::move(m_requestSlotFreed);
    freed->setValue();
}

void MCPProtocolSession::State::finishIfDrained() {
    // Called whenever either condition may have become true; the last check keeps the result from
    // being set again after stop() completed it early.
    if (m_readingEnded && m_requestsRunning == 0 && !m_completed->isFinished()) m_completed->setValue();
}

} // namespace glimmerdeck::assistant
