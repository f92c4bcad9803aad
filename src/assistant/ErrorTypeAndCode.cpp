/*
 * Reduces an exception to its type name and a number for logging and leaves its message out. Both
 * description functions end in the same format, the pointer overload by rethrowing to regain the
 * object. A code means something only beside its type, since different error types can use the
 * same numbers.
 */
#include "assistant/ErrorTypeAndCode.h"

#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/LauncherError.h"
#include "assistant/MCPToolArgumentDecodingError.h"
#include "assistant/MCPToolCallGateError.h"
#include "assistant/MCPToolOutputError.h"
#include "assistant/MCPTransportError.h"
#include "assistant/ScreenshotError.h"
#include "engines/mcp/JsonEncoder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace glimmerdeck::assistant {

QString qualifiedTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free. If
    // demangling fails, the raw name is returned.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

// The first cast that succeeds supplies the number, so a more specific type has to be tested
// before any base of it.
int errorCode(const std::exception& error) {
    if (const auto* screenshot = dynamic_cast<const ScreenshotError*>(&error)) return int(screenshot->code());
    if (const auto* decoding = dynamic_cast<const MCPToolArgumentDecodingError*>(&error))
        return int(decoding->errorCase());
    if (const auto* output = dynamic_cast<const MCPToolOutputError*>(&error)) return int(output->errorCase());
    if (const auto* gate = dynamic_cast<const MCPToolCallGateError*>(&error)) return int(gate->kind());
    if (const auto* launcher = dynamic_cast<const LauncherError*>(&error)) return int(launcher->kind());
    if (const auto* codex = dynamic_cast<const CodexDesktop::Error*>(&error)) return int(codex->kind());
    if (const auto* transport = dynamic_cast<const MCPTransportError*>(&error)) return transport->code();
    if (const auto* encoding = dynamic_cast<const mcp::JsonEncodingError*>(&error)) return int(encoding->reason());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().value();
    return 0;
}

QString errorTypeAndCodeDescription(const std::exception& error) {
    // typeid on a reference to a polymorphic object gives the type actually thrown, not
    // std::exception.
    return QStringLiteral("type=%1, code=%2").arg(qualifiedTypeName(typeid(error))).arg(errorCode(error));
}

// The pointer must hold an exception, as std::rethrow_exception requires. Catching by reference
// keeps the dynamic type that the description needs.
QString errorTypeAndCodeDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorTypeAndCodeDescription(e);
    } catch (...) {
        return QStringLiteral("type=unknown, code=0");
    }
}

} // namespace glimmerdeck::assistant
