#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace glimmerdeck::ui {

// Whether this app's server is registered in an assistant client, in one line: a green "all set"
// banner while the entry is there and current, else a sentence that says what installing does.
// `chromeless` drops the banner's frame and aligns the text to the leading edge, for a panel.
// The Claude Desktop and Codex views give their texts and map their install state. Main thread only.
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

} // namespace glimmerdeck::ui
