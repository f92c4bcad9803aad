#pragma once

#include "core/Clock.h"
#include "ui/widgets/ControlButton.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QBoxLayout;
class QClipboard;
class QLabel;

namespace glimmerdeck::ui {

class InstallActionButton;
class OpacityFade;
class ScreenshotPlaceholderPulse;

// An assistant client's install panel: the one action that fits the client's state (install, update
// a stale path, reinstall, or a client-specific one such as a download), an optional button that
// copies the command for setting the client up by hand, the state in one coloured line and, when
// there is one, the connection sentence. Installing and copying switch the assistant server on
// first; none of its buttons is ever disabled. The Claude Desktop and Codex panels give their texts
// and say what each state shows. Tasks the panel starts run to their end even when it has gone.
// Main thread only.
class ClientInstallPanelView : public QWidget {
    Q_OBJECT

public:
    enum class Layout { stacked, row };
    Q_ENUM(Layout)
    enum class Action { installInvoked, copyInvoked, downloadInvoked };
    Q_ENUM(Action)

    struct Dependencies {
        // The client's install flow; it shows its own dialogs and refreshes the client's state.
        std::function<QCoro::Task<>()> install;
        // Recomputes the client's state; run each time the panel comes on screen.
        std::function<QCoro::Task<>()> refreshState;
        // Records the server as enabled, waits for its pending configuration, starts it and records
        // what the start really gave: running, or stopped when it refused.
        std::function<QCoro::Task<>()> switchServerOn;
        // What the copy button puts on the clipboard, read at the press.
        std::function<QString()> copiedCommand;
        QClipboard* clipboard = nullptr;
        // The copy confirmation's reset.
        std::shared_ptr<Clock> clock;
        // Frames and the reduce-motion preference of the confirmation's fade; none: no fade.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    struct Options {
        Layout layout = Layout::stacked;
        bool showCopyButton = false;
        // Every button as the toolkit's small push button instead of the large painted one.
        bool compactButtons = true;
    };

    // What one state shows.
    struct Presentation {
        enum class Tone { secondary, orange, green };
        enum class MainAction { install, download };
        QString mainTitle;
        QString mainSymbol;
        ControlButton::ButtonStyle mainStyle = ControlButton::ButtonStyle::primary;
        QString mainAccessibleLabel;
        MainAction mainAction = MainAction::install;
        // Whether the state lets the copy button show (when the host asks for it).
        bool offersCopy = true;
        QString statusSymbol;
        Tone statusTone = Tone::secondary;
        QString statusText;
        QString statusAccessibleLabel;
        std::optional<QString> connectionText;
    };

    // What a client's panel says where the clients' wording differs; the other texts name `client`.
    struct Texts {
        QString client;
        QString updateAccessibleLabel;
        QString currentStatus;
        QString currentStatusLabel;
    };

    static constexpr Nanoseconds copiedConfirmationDuration = std::chrono::seconds(2);
    static constexpr Nanoseconds copiedConfirmationFade = std::chrono::milliseconds(200);
    static constexpr int buttonSpacing = 8;
    static constexpr int stackedSpacing = 12;
    static constexpr int statusSpacing = 4;

    ~ClientInstallPanelView() override;

    bool showsCopiedConfirmation() const { return m_showCopiedConfirmation; }
    const Presentation& presentation() const { return m_presentation; }
    InstallActionButton* mainButton() const { return m_main; }
    // Hidden while the state or the host does not offer it.
    InstallActionButton* copyButton() const { return m_copy; }
    // The status line; assistive technology reads it as one element named by the state's label.
    QWidget* statusLine() const { return m_status; }
    QLabel* connectionLine() const { return m_connection; }

Q_SIGNALS:
    // After an action has run: an install once the flow returned, a copy at once, a download once
    // the page was asked for.
    void actionInvoked(glimmerdeck::ui::ClientInstallPanelView::Action action);

protected:
    ClientInstallPanelView(Dependencies dependencies, Options options, QString copyTitle, QString copyAccessibleLabel,
                           QWidget* parent);
    // A client that is present: install while it has no entry, else update a stale path or reinstall.
    // No connection sentence.
    static Presentation entryPresentation(const Texts& texts, bool configured, bool binaryPathMatches);
    void setPresentation(Presentation presentation);
    // The main button's action in states whose main action is not an install.
    virtual void download() {}
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void runInstall();
    void runCopy();
    void setShowCopiedConfirmation(bool shown);
    void applyLook();

    Dependencies m_dependencies;
    const Options m_options;
    Presentation m_presentation;
    bool m_showCopiedConfirmation = false;
    InstallActionButton* m_main = nullptr;
    InstallActionButton* m_copy = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_connection = nullptr;
    OpacityFade* m_copyFade = nullptr;
};

// A client's panel over its own install state type: `Client` says what a state shows in
// `static Presentation presentation(const State&, bool connected)`.
template <typename Client, typename State> class ClientInstallPanelFor : public ClientInstallPanelView {
public:
    void setState(const State& state) {
        if (state == m_state) return;
        m_state = state;
        showState();
    }
    const State& state() const { return m_state; }
    void setConnected(bool connected) {
        if (connected == m_connected) return;
        m_connected = connected;
        showState();
    }
    bool isConnected() const { return m_connected; }

protected:
    ClientInstallPanelFor(Dependencies dependencies, Options options, QString copyTitle, QString copyAccessibleLabel,
                          QWidget* parent)
        : ClientInstallPanelView(std::move(dependencies), options, std::move(copyTitle), std::move(copyAccessibleLabel),
                                 parent) {
        showState();
    }

private:
    void showState() { setPresentation(Client::presentation(m_state, m_connected)); }

    State m_state;
    bool m_connected = false;
};

} // namespace glimmerdeck::ui
