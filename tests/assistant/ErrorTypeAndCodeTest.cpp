/*
 * Throws errors of several kinds and checks the one-line description made from each: the name of
 * the dynamic type and a numeric code, without the message text. The description is reached either
 * from a caught exception pointer or directly from a reference to the common base class.
 */
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/MCPToolCallGateError.h"
#include "assistant/MCPToolOutputError.h"
#include "assistant/MCPTransportError.h"
#include "assistant/ScreenshotError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace glimmerdeck::assistant {
namespace {

// The description must be made inside the handler, because std::current_exception() is null once
// it has ended.
QString describeThrown(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return errorTypeAndCodeDescription(std::current_exception());
    }
    // Reached when nothing was thrown; the empty string then differs from each expected
    // description, so the case fails.
    return {};
}

TEST(ErrorTypeAndCode, NamesTheDynamicTypeAndItsCodeWithoutTheMessage) {
    struct Case {
        std::function<void()> raise;
        const char* description;
    };
    // The system_error gives its own code, 13 for permission denied on Linux, and the transport
    // error passes on errno 104. A standard exception without a code and a thrown int both give 0,
    // the int with the type "unknown". "private path" and "user text" must not appear.
    const Case cases[] = {
        {[] { throw ScreenshotError::captureDateUnavailable(); },
         "type=glimmerdeck::assistant::ScreenshotError, code=4"},
        {[] { throw MCPToolOutputError::expectedObject(); }, "type=glimmerdeck::assistant::MCPToolOutputError, code=0"},
        {[] { throw MCPToolCallGateError::globalConcurrencyLimit(); },
         "type=glimmerdeck::assistant::MCPToolCallGateError, code=2"},
        {[] { throw MCPTransportError::transport(ECONNRESET); },
         "type=glimmerdeck::assistant::MCPTransportError, code=104"},
        {[] { throw MCPTransportError::connectionClosed(); }, "type=glimmerdeck::assistant::MCPTransportError, code=0"},
        {[] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "private path"); },
         "type=std::system_error, code=13"},
        {[] { throw std::out_of_range("user text"); }, "type=std::out_of_range, code=0"},
        {[] { throw 5; }, "type=unknown, code=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeThrown(c.raise), QString::fromUtf8(c.description));
    // Through a base reference the dynamic type is named.
    const GlimmerdeckError& base = ScreenshotError::notFound();
    // This overload takes the error itself, so nothing needs to be thrown.
    EXPECT_EQ(errorTypeAndCodeDescription(base),
              QStringLiteral("type=glimmerdeck::assistant::ScreenshotError, code=3"));
}

} // namespace
} // namespace glimmerdeck::assistant
