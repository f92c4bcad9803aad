#pragma once

#include "core/Clock.h"
#include "core/TaskScope.h"
#include "ui/widgets/AnimationFrames.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QClipboard;
class QLabel;
class QVBoxLayout;

namespace glimmerdeck::ui {

class MCPDebugInfoCopyButton;
class ScreenshotPlaceholderPulse;

// The debug tab of the assistant connection sheet: the server's status report as a box of lines, and
// a button that copies the whole report. The sheet owns the report and refreshes it; an empty report
// shows a loading state. Main thread only.
class MCPDebugInfoView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        QClipboard* clipboard = nullptr;
        std::shared_ptr<Clock> clock;
        // The loading spinner's frames and the reduce-motion preference; none: motion allowed, the
        // spinner still.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    // How long "Copy" shows its confirmation, and how long its change of colour takes.
    static constexpr Nanoseconds copiedDuration = std::chrono::seconds(2);
    static constexpr Nanoseconds copiedTransition = std::chrono::milliseconds(200);

    explicit MCPDebugInfoView(Dependencies dependencies, QWidget* parent = nullptr);
    ~MCPDebugInfoView() override;

    void setDebugInfo(const QString& debugInfo);
    const QString& debugInfo() const { return m_debugInfo; }

    // Every character of the newline set ends a line, empty lines included.
    static QStringList splitLines(const QString& text);

    // Puts the report on the clipboard and shows the confirmation for copiedDuration.
    void copy();
    bool showsCopied() const { return m_showCopied; }
    // 0: the accent colour; 1: the confirmation's green; in between while it changes.
    double copiedProgress() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    void setShowCopied(bool showCopied);
    void rebuildLines();
    bool reducesMotion() const;

    Dependencies m_dependencies;
    QString m_debugInfo;
    MCPDebugInfoCopyButton* m_copyButton = nullptr;
    // Drawn in the tertiary colour of the palette the view is in.
    std::vector<QLabel*> m_tertiaryLabels;
    QWidget* m_loading = nullptr;
    QWidget* m_lines = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    bool m_showCopied = false;
    double m_progressFrom = 0;
    std::optional<Nanoseconds> m_transitionStart;
    AnimationFrames m_frames;
    TaskScope m_copyResets; // last: the resets go before the state they touch
};

} // namespace glimmerdeck::ui
