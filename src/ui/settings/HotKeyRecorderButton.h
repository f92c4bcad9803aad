#pragma once

#include "platform/hotkey/GlobalHotKey.h"

#include <QPushButton>

#include <functional>

namespace glimmerdeck::ui {

// A push button that records one key combination for the focus-search shortcut. A click starts
// recording ("Type shortcut…", the button held down, keyboard focus taken); the next key pressed with
// at least one of Ctrl, Alt, Shift or Super is proposed to the owner through shouldAcceptShortcut,
// which registers it or refuses it. The button registers nothing itself. Recording ends on an
// accepted proposal, Escape without modifiers, a second click, loss of focus, hiding or destruction;
// every start is reported once with recordingChanged(true) and every end once with false. A refused
// proposal, a key without modifiers or without a name beep and keep recording; repeats and lone
// modifier presses are ignored. While recording, the window's own shortcuts do not fire. Main thread.
class HotKeyRecorderButton final : public QPushButton {
    Q_OBJECT

public:
    using GlobalHotKey = platform::GlobalHotKey;
    // Answers a recorded combination: true when the owner took it.
    using ShortcutProposal = std::function<bool(const GlobalHotKey& shortcut)>;

    // `beep` is the system's alert sound (QApplication::beep); tests count it.
    explicit HotKeyRecorderButton(std::function<void()> beep, QWidget* parent = nullptr);
    // Ends a recording in progress as a cancellation, so the owner always hears its end.
    ~HotKeyRecorderButton() override;

    // The shortcut in effect. While recording the prompt stays; the stored value shows once it ends.
    void setShortcut(const GlobalHotKey& shortcut);
    const GlobalHotKey& shortcut() const { return m_shortcut; }
    // The owner's answer to each proposal; without one every proposal is refused.
    void setShouldAcceptShortcut(ShortcutProposal shouldAcceptShortcut);
    bool isRecording() const { return m_isRecording; }

    void toggleRecording();
    void startRecording();
    void stopRecording();

    // The modifier names followed by the key name ("Alt+Shift+F").
    static QString shortcutText(const GlobalHotKey& shortcut);
    // The owner-facing modifier bits of an event's Ctrl, Alt, Shift and Super (the X11 grab's mapping).
    static GlobalHotKey::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void recordingChanged(bool recording);

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The held-down look follows recording only, never a click by itself.
    void nextCheckState() override {}

private:
    void handleRecordedKey(const QKeyEvent& event);

    const std::function<void()> m_beep;
    GlobalHotKey m_shortcut = GlobalHotKey::defaultShortcut();
    ShortcutProposal m_shouldAcceptShortcut;
    bool m_isRecording = false;
};

} // namespace glimmerdeck::ui
