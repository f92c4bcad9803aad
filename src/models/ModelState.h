#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::models {

enum class Readiness { pending, ready };

// How far one local model is: idle(progress), loading(progress, readiness, error),
// ready(progress) or failed(message, progress, readiness). The readiness inside loading and failed
// tells whether the model stays usable while it is loaded again or after a later failure. Values;
// every change is one of the named transformations below, each answering the new state.
class ModelState {
public:
    enum class Kind { idle, loading, ready, failed };

    ModelState() : ModelState(Kind::idle, 0, Readiness::pending, false, {}) {} // idle(0)

    static ModelState idle(double progress);
    static ModelState loading(double progress, Readiness readiness, std::optional<QString> error = std::nullopt);
    static ModelState ready(double progress);
    static ModelState failed(QString message, double progress, Readiness readiness);

    Kind kind() const { return m_kind; }
    double progress() const { return m_progress; }
    Readiness readiness() const { return m_readiness; } // pending for idle, ready for ready
    // The message of a failed state, the error of a loading state.
    std::optional<QString> text() const { return m_hasText ? std::optional(m_text) : std::nullopt; }
    // Ready, or loading or failed with readiness ready.
    bool isSearchReady() const;

    ModelState setReadiness(Readiness readiness) const;
    ModelState setProgress(double progress) const;
    ModelState settle() const;
    ModelState fail(const QString& text) const;
    ModelState beginLoading() const;
    ModelState clearFailure() const;
    ModelState resetReadiness() const;
    ModelState markReady() const;
    ModelState completeProgress() const;
    ModelState resetProgress() const;
    // For the visual-description model: false records "unavailable" as its failure.
    ModelState setAvailability(bool available) const;

    bool operator==(const ModelState&) const = default;

private:
    ModelState(Kind kind, double progress, Readiness readiness, bool hasText, QString text)
        : m_kind(kind), m_progress(progress), m_readiness(readiness), m_hasText(hasText), m_text(std::move(text)) {}
    ModelState settledOn(double progress) const; // ready or idle after the readiness

    Kind m_kind;
    double m_progress;
    Readiness m_readiness;
    bool m_hasText;
    QString m_text; // kept plain (not optional): copies of an optional QString trip GCC 12's
                    // -Wmaybe-uninitialized inside QMap
};

} // namespace glimmerdeck::models
