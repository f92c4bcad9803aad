/*
 * Records one key combination in a checkable button. m_isRecording flips only in startRecording
 * and stopRecording, which do nothing when the state already fits, so clicks, focus loss, hiding
 * and the destructor can all call stopRecording freely. While it is set, event takes key presses
 * ahead of QPushButton and passes them to handleRecordedKey, which ignores the key, cancels, beeps
 * or proposes it to the owner. Both the signal and the proposal run the owner's code, which may
 * destroy the button, so a QPointer is checked before members are used again.
 */
#include "ui/settings/HotKeyRecorderButton.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

namespace glimmerdeck::ui {
namespace {

// Leaves out bits such as the keypad's, so a keypad digit pressed alone still counts as having no
// modifier.
constexpr Qt::KeyboardModifiers recordedModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

// X11 sends a key press for a modifier pressed alone; it is part of a combination being typed, not
// a key of its own.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

HotKeyRecorderButton::HotKeyRecorderButton(std::function<void()> beep, QWidget* parent)
    : QPushButton(parent), m_beep(std::move(beep)) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("Click, then type a keyboard shortcut"));
    setAccessibleName(tr("Focus search keyboard shortcut"));
    setAccessibleDescription(tr("Click, then type a keyboard shortcut. Press Escape to cancel."));
    setText(shortcutText(m_shortcut));
    // setChecked does not emit clicked, so starting and stopping do not come back here.
    connect(this, &QAbstractButton::clicked, this, &HotKeyRecorderButton::toggleRecording);
}

HotKeyRecorderButton::~HotKeyRecorderButton() { stopRecording(); }

QString HotKeyRecorderButton::shortcutText(const GlobalHotKey& shortcut) {
    return GlobalHotKey::modifierSymbols(shortcut.modifiers) + shortcut.keyName;
}

HotKeyRecorderButton::GlobalHotKey::Modifiers HotKeyRecorderButton::modifiersOf(Qt::KeyboardModifiers modifiers) {
    using Member = GlobalHotKey::Modifiers::Member;
    std::uint8_t bits = 0;
    // Qt's Meta is the Super key on X11, where the grab's command bit also lies.
    if (modifiers & Qt::MetaModifier) bits |= Member::command;
    if (modifiers & Qt::AltModifier) bits |= Member::option;
    if (modifiers & Qt::ControlModifier) bits |= Member::control;
    if (modifiers & Qt::ShiftModifier) bits |= Member::shift;
    return GlobalHotKey::Modifiers(bits);
}

void HotKeyRecorderButton::setShortcut(const GlobalHotKey& shortcut) {
    m_shortcut = shortcut;
    if (!m_isRecording) setText(shortcutText(m_shortcut));
}

void HotKeyRecorderButton::setShouldAcceptShortcut(ShortcutProposal shouldAcceptShortcut) {
    m_shouldAcceptShortcut = std::move(shouldAcceptShortcut);
}

void HotKeyRecorderButton::toggleRecording() {
    if (m_isRecording) {
        stopRecording();
    } else {
        startRecording();
    }
}

void HotKeyRecorderButton::startRecording() {
    if (m_isRecording) return;
    // State and look are complete before the signal, so a listener may query the button or stop
    // the recording at once.
    m_isRecording = true;
    setText(tr("Type shortcut\u2026"));
    setChecked(true);
    const QPointer<HotKeyRecorderButton> self(this);
    Q_EMIT recordingChanged(true);
    // Keys reach only the focused widget, and a hidden one cannot take the focus.
    if (self && isVisible()) setFocus(Qt::OtherFocusReason);
}

void HotKeyRecorderButton::stopRecording() {
    if (!m_isRecording) return;
    m_isRecording = false;
    // Reads m_shortcut, so an accepted combination has to be stored before this is called.
    setText(shortcutText(m_shortcut));
    setChecked(false);
    Q_EMIT recordingChanged(false);
}

bool HotKeyRecorderButton::event(QEvent* event) {
    if (m_isRecording) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken here, so the key comes as a key press instead of firing a menu or window shortcut.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Straight to the handler: Tab and Shift+Tab would otherwise move the focus first.
            handleRecordedKey(*static_cast<QKeyEvent*>(event));
            // Touches the event and no member, since the handler may have led to the button's
            // destruction. Accepting also keeps ignored and refused keys from reaching the
            // parents.
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void HotKeyRecorderButton::handleRecordedKey(const QKeyEvent& event) {
    if (event.isAutoRepeat() || isModifierKey(event.key())) return;
    const Qt::KeyboardModifiers held = event.modifiers() & recordedModifiers;
    // Only a plain Escape cancels. Ctrl+Escape goes on and can be recorded like other keys.
    if (event.key() == Qt::Key_Escape && held == Qt::NoModifier) {
        stopRecording();
        return;
    }
    const GlobalHotKey::Modifiers modifiers = modifiersOf(held);
    // Tested before the key name, so a plain letter beeps without being proposed.
    if (modifiers.isEmpty()) {
        m_beep();
        return;
    }
    const std::optional<QString> keyName = GlobalHotKey::keyNameForEvent(event);
    if (!keyName) {
        m_beep();
        return;
    }
    // The X11 key code: the grab takes the key by its position, whatever the layout.
    const GlobalHotKey proposal{event.nativeScanCode(), modifiers, *keyName};
    const QPointer<HotKeyRecorderButton> self(this);
    // An empty function counts as a refusal here; calling it would throw std::bad_function_call.
    const bool accepted = m_shouldAcceptShortcut && m_shouldAcceptShortcut(proposal);
    if (!self) return;
    if (!accepted) {
        m_beep();
        return;
    }
    // Stored first, because stopRecording writes the button's text from it.
    m_shortcut = proposal;
    stopRecording();
}

void HotKeyRecorderButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    // Checked after the base class has run, so an event that leaves the button focused does not
    // end the recording.
    if (!hasFocus()) stopRecording();
}

void HotKeyRecorderButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    stopRecording();
}

} // namespace glimmerdeck::ui
