#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace glimmerdeck {

// Base of every error the system throws. `what()` is the UTF-8 form of the user-facing description,
// so an error caught anywhere can be shown or logged without knowing its concrete type.
class GlimmerdeckError : public std::runtime_error {
public:
    explicit GlimmerdeckError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}

    const QString& description() const noexcept { return m_description; }

private:
    QString m_description;
};

// Thrown out of an operation that stopped because its CancellationToken was cancelled.
class CancellationError : public GlimmerdeckError {
public:
    CancellationError() : GlimmerdeckError(QStringLiteral("The operation was cancelled.")) {}
};

// The user-facing text of any error: a GlimmerdeckError's description, else what() as UTF-8.
inline QString describe(const std::exception& error) {
    if (const auto* known = dynamic_cast<const GlimmerdeckError*>(&error)) return known->description();
    return QString::fromUtf8(error.what());
}

// The same for a captured error; an exception of no std::exception type reads "unknown error".
inline QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace glimmerdeck
