#pragma once

#include "ui/assistants/AssistantInstallStates.h"

#include <QString>
#include <QWidget>

#include <type_traits>

class QLabel;

namespace glimmerdeck::ui {

// Whether this app's server is registered in an assistant client, in one line: a green "all set"
// banner while the entry is there and current, else a sentence that says what installing does.
// `chromeless` drops the banner's frame and aligns the text to the leading edge, for a panel.
// Each client's view is a ClientInstallStateViewFor its install state type. Main thread only.
class ClientInstallStateView : public QWidget {
    Q_OBJECT

public:
    // Where the view stands: chooses the wording of the description.
    enum class Context { onboarding, settings };

    struct Texts {
        QString banner;
        QString settingsDescription;
        QString onboardingDescription;
    };

    static constexpr int bannerSpacing = 8;
    static constexpr int bannerPadding = 12;
    static constexpr double bannerCornerRadius = 10;
    static constexpr int descriptionSidePadding = 40;

    bool showsBanner() const { return m_configuredAndCurrent; }
    // The text on display: the banner's or the description.
    QString shownText() const;
    bool isChromeless() const { return m_chromeless; }
    QLabel* textLabel() const { return m_text; }

protected:
    ClientInstallStateView(Texts texts, Context context, bool chromeless, QWidget* parent);
    // What each client's view says.
    static Texts texts(std::type_identity<ClaudeDesktopInstallState>);
    static Texts texts(std::type_identity<CodexDesktopInstallState>);
    void setConfiguredAndCurrent(bool current);
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    const Texts m_texts;
    const Context m_context;
    const bool m_chromeless;
    bool m_configuredAndCurrent = false;
    QWidget* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

// The view of the client whose install state is `State`; the host feeds the state.
template <typename State> class ClientInstallStateViewFor final : public ClientInstallStateView {
public:
    ClientInstallStateViewFor(Context context, bool chromeless, QWidget* parent = nullptr)
        : ClientInstallStateView(texts(std::type_identity<State>()), context, chromeless, parent) {}

    void setState(const State& state) {
        setConfiguredAndCurrent(state.kind == State::Kind::configured && state.binaryPathMatches);
    }
};

} // namespace glimmerdeck::ui
