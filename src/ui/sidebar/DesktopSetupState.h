#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace glimmerdeck::ui {

// One status line under the Desktop row. Every status the Desktop flow produces has a fresh
// generation, so that its delayed clearing removes that status and never a newer one.
struct DesktopOrganizationStatus {
    QString message;
    QUuid generation;

    bool operator==(const DesktopOrganizationStatus&) const = default;
};

// What the user is asked to confirm: the Desktop folder as found at the access check, and its loose
// screenshots in name order.
struct DesktopSetup {
    QUrl desktop;
    QList<QUrl> candidates;

    bool operator==(const DesktopSetup&) const = default;
};

// Where the Desktop organisation flow stands. Every state but `Organizing` may carry the status still
// on display; `Finished` always carries the one it produced.
struct DesktopSetupState {
    using Status = std::optional<DesktopOrganizationStatus>;

    struct Idle {
        Status status;
        bool operator==(const Idle&) const = default;
    };
    // Checking Desktop access and looking for loose screenshots.
    struct Requesting {
        Status status;
        bool operator==(const Requesting&) const = default;
    };
    // The confirmation waits for the user.
    struct Confirming {
        DesktopSetup setup;
        Status status;
        bool operator==(const Confirming&) const = default;
    };
    // The Desktop was added; `status` reports the outcome.
    struct Finished {
        DesktopOrganizationStatus status;
        bool operator==(const Finished&) const = default;
    };
    // The "Desktop" alert shows `message`.
    struct Failed {
        QString message;
        Status status;
        bool operator==(const Failed&) const = default;
    };
    // Moving screenshots and adding the Desktop.
    struct Organizing {
        bool operator==(const Organizing&) const = default;
    };

    std::variant<Idle, Requesting, Confirming, Finished, Failed, Organizing> value;

    bool operator==(const DesktopSetupState&) const = default;

    template <typename Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    // The status this state carries.
    Status status() const {
        return std::visit(
            [](const auto& state) -> Status {
                if constexpr (requires { state.status; }) return state.status;
                else return std::nullopt;
            },
            value);
    }
    // While the flow checks access or organises, it takes no other request.
    bool isBusy() const { return is<Requesting>() || is<Organizing>(); }
};

} // namespace glimmerdeck::ui
