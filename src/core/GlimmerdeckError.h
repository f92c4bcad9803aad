#pragma once

#include <QString>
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

} // namespace glimmerdeck
