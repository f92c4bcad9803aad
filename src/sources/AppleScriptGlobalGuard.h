#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace glimmerdeck::sources {

// Keeps browser queries away from a user who is being onboarded or before querying has been switched
// on after onboarding: querying a browser can put up dialogs. Every query the capture service makes
// passes two gates here, one before it is made (creation) and one before it runs (execution); no
// other code creates or runs one.
//
// States: just created (creation allowed, execution refused "Blocked by global guard"); onboarding
// (creation refused, execution refused "Blocked during onboarding"); enabled (both allowed).
// Nothing clears the enabled flag. Each flag is read and written under the lock, which is never
// held across a log line; thread-safe.
class AppleScriptGlobalGuard {
public:
    // A refused execution, as the query's error information.
    struct Refusal {
        static constexpr int kErrorNumber = -128;
        int errorNumber = kErrorNumber;
        QString errorMessage;
        QString description() const;
    };
    static inline const QString blockedDuringOnboarding = QStringLiteral("Blocked during onboarding");
    static inline const QString blockedByGlobalGuard = QStringLiteral("Blocked by global guard");

    // The guard of the process, made on first use.
    static std::shared_ptr<AppleScriptGlobalGuard> shared();

    void setOnboardingActive(bool active);
    // Clears the onboarding flag, then sets the enabled flag.
    void enableAfterOnboarding();
    bool isOnboardingActive() const;
    bool isAppleScriptEnabled() const;

    // The creation gate for a query with this source text: false (logged) during onboarding.
    bool permitsCreation(const QString& source) const;
    // The execution gate: the refusal (logged), or nothing when the query may run.
    std::optional<Refusal> refusalForExecution(const QString& source) const;

private:
    struct State {
        bool isAppleScriptEnabled = false;
        bool isOnboardingActive = false;
    };

    void enableAppleScript();

    mutable std::mutex m_mutex;
    State m_state;
};

} // namespace glimmerdeck::sources
