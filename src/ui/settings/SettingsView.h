#pragma once

#include "logging/SupportActions.h"
#include "platform/hotkey/GlobalHotKey.h"
#include "ui/actions/ConfirmationPresenter.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace glimmerdeck::ui {

class ActivitySpinner;
class HotKeyRecorderButton;
class ScreenshotPlaceholderPulse;

enum class SettingsDeletionState { idle, confirming, deleting };

// The progress of the support bundle export; the message is the line shown under the export row.
struct DiagnosticsExportState {
    enum class Kind { idle, exporting, finished, failed };
    Kind kind = Kind::idle;
    QString message;

    static DiagnosticsExportState finished(QString message) { return {Kind::finished, std::move(message)}; }
    static DiagnosticsExportState failed(QString message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const DiagnosticsExportState&, const DiagnosticsExportState&) = default;
};

// The content of the Settings window: three tabs. "General" holds the focus-search shortcut with
// its recorder and restore button, the update checks and the deletion of all data; "Assistants" the
// Claude Desktop and Codex install panels; "Diagnostics" the error log's folder and the support
// bundle export. It keeps no settings of its own: the owner feeds the shortcut, its failure line and
// the update flags through the setters, and every control acts through the hooks. The only state it
// keeps is the progress of the export and of the deletion. The window takes the selected tab's size.
// Main thread only.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    using GlobalHotKey = platform::GlobalHotKey;

    // The system-wide shortcut's registration, as the recorder drives it.
    struct HotKeyActions {
        // Whether the shortcut service is in its recording mode.
        std::function<bool()> isRecordingMode;
        // Switches the service between recording and listening.
        std::function<void(bool recording)> setRecordingMode;
        std::function<void()> suspendRegistration;
        std::function<void()> resumeRegistration;
        // True when `shortcut` is registered afterwards.
        std::function<bool(const GlobalHotKey& shortcut)> replaceShortcut;
    };

    struct Dependencies {
        HotKeyActions hotKey;
        // The updater's own switch and its check on request (it shows its own progress).
        std::function<void(bool)> setAutomaticallyChecksForUpdates;
        std::function<void()> checkForUpdates;
        // Stops the live services, erases the app's data and quits; no answer.
        std::function<void()> startCompleteReset;
        // Recomputes Claude Desktop's install state; awaited each time the content comes on screen.
        std::function<QCoro::Task<>()> refreshClaudeState;
        // The two install panels, made once with the view.
        std::function<QWidget*()> makeClaudePanel;
        std::function<QWidget*()> makeCodexPanel;
        SupportActions supportActions;
        // The support log folder, created when missing.
        std::function<QString()> logsDirectory;
        std::shared_ptr<ConfirmationPresenter> confirmations;
        // The export spinner's frames; none: it stands still.
        ScreenshotPlaceholderPulse* pulse = nullptr;
        // The system's alert sound for the recorder.
        std::function<void()> beep;
    };

    enum class Tab { general, assistants, diagnostics };

    // The form of each tab, in pixels: the window takes the selected one's size.
    static QSize formSize(Tab tab);

    explicit SettingsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~SettingsView() override;

    void setShortcut(const GlobalHotKey& shortcut);
    // The shortcut service's failure; none: the description shows.
    void setShortcutFailure(std::optional<QString> failure);
    void setAutomaticallyChecksForUpdates(bool on);
    void setCanCheckForUpdates(bool canCheck);
    // Why this build has no updates to check for; with a reason both update controls are off and the
    // line says why. None: the updater's flags are shown as they are.
    void setUpdatesUnavailable(std::optional<QString> reason);

    SettingsDeletionState deletionState() const { return m_deletionState; }
    const DiagnosticsExportState& diagnosticsState() const { return m_diagnosticsState; }

    QTabWidget* tabs() const { return m_tabs; }
    HotKeyRecorderButton* recorder() const { return m_recorder; }
    QToolButton* restoreDefaultButton() const { return m_restoreDefault; }
    // The description or, in red, the failure.
    QLabel* shortcutDescription() const { return m_shortcutDescription; }
    QWidget* shortcutFailureLine() const { return m_shortcutFailure; }
    QLabel* shortcutFailureText() const { return m_shortcutFailureText; }
    QCheckBox* automaticChecksToggle() const { return m_automaticChecks; }
    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }
    QLabel* updatesUnavailableLine() const { return m_updatesUnavailable; }
    QPushButton* deleteAllDataButton() const { return m_deleteAllData; }
    QPushButton* showInFolderButton() const { return m_showInFolder; }
    QPushButton* exportBundleButton() const { return m_exportBundle; }
    ActivitySpinner* exportSpinner() const { return m_exportSpinner; }
    // The message row is shown only while the export finished or failed.
    QLabel* exportMessage() const { return m_exportMessage; }
    QWidget* exportMessageRow() const { return m_exportMessageRow; }

    // The recorder's handlers: recording suspends the registration and ending it registers again;
    // a recorded shortcut is accepted when it registers.
    void onRecordingChanged(bool recording);
    bool onShortcutChange(const GlobalHotKey& shortcut);

protected:
    void showEvent(QShowEvent* event) override;
    // The symbols, the red and the secondary texts follow the palette.
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeGeneralTab();
    QWidget* makeAssistantsTab();
    QWidget* makeDiagnosticsTab();
    void applyColors();
    void showExportTitle();
    void showSelectedTabSize();
    void requestDeletion();
    void setDeletionState(SettingsDeletionState state);
    void exportBundle();
    void setDiagnosticsState(DiagnosticsExportState state);

    Dependencies m_dependencies;
    SettingsDeletionState m_deletionState = SettingsDeletionState::idle;
    DiagnosticsExportState m_diagnosticsState;

    QTabWidget* m_tabs = nullptr;
    HotKeyRecorderButton* m_recorder = nullptr;
    QToolButton* m_restoreDefault = nullptr;
    QLabel* m_shortcutDescription = nullptr;
    QWidget* m_shortcutFailure = nullptr;
    QLabel* m_shortcutFailureSymbol = nullptr;
    QLabel* m_shortcutFailureText = nullptr;
    QCheckBox* m_automaticChecks = nullptr;
    QPushButton* m_checkForUpdates = nullptr;
    QLabel* m_updatesUnavailable = nullptr;
    std::optional<QString> m_updatesUnavailableReason;
    bool m_automaticallyChecks = false;
    bool m_canCheckForUpdates = false;
    QPushButton* m_deleteAllData = nullptr;
    QPushButton* m_showInFolder = nullptr;
    QPushButton* m_exportBundle = nullptr;
    ActivitySpinner* m_exportSpinner = nullptr;
    QLabel* m_exportMessage = nullptr;
    QWidget* m_exportMessageRow = nullptr;
};

} // namespace glimmerdeck::ui
