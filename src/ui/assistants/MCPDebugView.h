#pragma once

#include "core/Clock.h"
#include "ui/assistants/MCPProvider.h"

#include <QDialog>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

class SymbolLabel;

// The sheet in which the user looks after one assistant client: a headline and a sentence saying
// whether it can reach the library, its set-up while it is not configured (examples once it is),
// "Enable Assistant Connections" while the server does not run, "Disconnect All Assistants" while
// something is connected, and an Advanced section with the server controls, the tool list and the
// server's status text, which is read again every 3 s while the sheet is on screen. It keeps no
// model state: the presenter calls refresh() when the server or the client's set-up changed. The
// embedded views come from the presenter. Main thread only.
class MCPDebugView final : public QDialog {
    Q_OBJECT

public:
    enum class MCPDebugTab { overview, tools, debug };
    static QString rawValue(MCPDebugTab tab);
    static std::optional<MCPDebugTab> tabNamed(const QString& rawValue);

    // What the presentation follows, read afresh on each refresh.
    struct Conditions {
        // A client of the sheet's kind holds a connection now.
        bool connected = false;
        // Its set-up names the current launcher.
        bool configured = false;
        bool running = false;
        // Some assistant, of either kind, is connected.
        bool hasConnections = false;
        friend bool operator==(const Conditions&, const Conditions&) = default;
    };
    struct Headline {
        QString text;
        QString symbol;
        bool isConnected = false;
        friend bool operator==(const Headline&, const Headline&) = default;
    };
    static Headline headline(const Conditions& conditions);
    static QString description(MCPProvider provider, const Conditions& conditions);

    struct Dependencies {
        std::shared_ptr<Clock> clock = Clock::system();
        std::function<Conditions()> conditions; // required
        // Waits for the server's pending configuration and starts it; the status it then shows is
        // the start's own result.
        std::function<QCoro::Task<>()> enableConnections;
        // Stops the server, which ends every connection.
        std::function<QCoro::Task<>()> disconnectAll;
        std::function<QCoro::Task<QString>()> debugStatusReport;
        // The client's set-up views; `showCopyButton` follows the Advanced section.
        std::function<QWidget*()> makeInstallStateView;
        std::function<QWidget*(bool showCopyButton)> makeInstallPanel;
        // The Advanced section's tabs; the debug tab shows the status text it is handed.
        std::function<QWidget*()> makeServerControls;
        std::function<QWidget*()> makeToolList;
        std::function<QWidget*(const QString& debugInfo)> makeDebugInfo;
        std::function<void(QWidget* debugInfoView, const QString& debugInfo)> updateDebugInfo;
    };

    static constexpr int sheetWidth = 500;
    static constexpr int collapsedHeight = 440;
    static constexpr int expandedHeight = 600;
    static constexpr std::chrono::milliseconds refreshInterval{3000};

    MCPDebugView(MCPProvider provider, Dependencies dependencies, QWidget* parent = nullptr);
    ~MCPDebugView() override;

    void refresh();

    MCPProvider provider() const { return m_provider; }
    const Conditions& conditions() const { return m_conditions; }
    bool showsAdvanced() const { return m_showsAdvanced; }
    void setShowsAdvanced(bool shows);
    MCPDebugTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(MCPDebugTab tab);
    const QString& debugInfo() const { return m_debugInfo; }
    bool isRefreshingDebugInfo() const { return m_refreshing != nullptr; }

    QLabel* headlineLabel() const { return m_headline; }
    QLabel* descriptionLabel() const { return m_description; }
    QPushButton* enableButton() const { return m_enable; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    QPushButton* doneButton() const { return m_done; }
    QWidget* installBlock() const { return m_installBlock; }
    QWidget* examplesBlock() const { return m_examplesBlock; }
    QWidget* tabContent() const;

Q_SIGNALS:
    void debugInfoChanged(const QString& debugInfo);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeExamples();
    QWidget* makeAdvanced();
    void rebuildInstallBlocks();
    void applyConditions();
    void applyColours();
    void enableConnections();
    void confirmDisconnect();
    void refreshDebugInfo();

    const MCPProvider m_provider;
    Dependencies m_dependencies;
    Conditions m_conditions;
    std::optional<bool> m_builtConfigured;
    bool m_showsAdvanced = false;
    MCPDebugTab m_selectedTab = MCPDebugTab::overview;
    QString m_debugInfo;

    QLabel* m_headline = nullptr;
    QLabel* m_headlineSymbol = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_installBlock = nullptr;
    QWidget* m_examplesBlock = nullptr;
    QVBoxLayout* m_installBlockLayout = nullptr;
    QPushButton* m_enable = nullptr;
    QToolButton* m_advancedToggle = nullptr;
    QWidget* m_advanced = nullptr;
    QVBoxLayout* m_advancedPanelLayout = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    QWidget* m_debugInfoView = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_done = nullptr;
    std::shared_ptr<TaskHandle> m_refreshing;
};

} // namespace glimmerdeck::ui
