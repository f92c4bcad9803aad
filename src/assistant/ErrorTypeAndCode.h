#pragma once

#include <QString>

#include <exception>
#include <typeinfo>

namespace glimmerdeck::assistant {

// The namespace-qualified name of a type, as the source writes it ("glimmerdeck::assistant::ScreenshotError").
QString qualifiedTypeName(const std::type_info& type);

// The number an error carries: a ScreenshotError's code, the case number of the tool errors, the
// launcher's and the Codex configuration's, the encoder's reason, a transport error's system error
// number, a system error's value; 0 for errors that carry none.
int errorCode(const std::exception& error);

// How log lines of the assistant server describe an error, without its message (which may hold user
// text): "type=" + the error's qualified dynamic type + ", code=" + errorCode. An exception of no
// std::exception type reads "type=unknown, code=0".
QString errorTypeAndCodeDescription(const std::exception& error);
QString errorTypeAndCodeDescription(const std::exception_ptr& error);

} // namespace glimmerdeck::assistant
