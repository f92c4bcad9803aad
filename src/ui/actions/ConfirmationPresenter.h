#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace glimmerdeck::ui {

// The window's questions and notices: a destructive step asks before it runs, a failure the user must
// see is told. The live form is MessageBoxConfirmationPresenter; tests script the answers. Main thread.
class ConfirmationPresenter {
public:
    struct Alert {
        QString title;
        QString informativeText;
        // In order; empty: the single "OK".
        QStringList buttons;
        // The button Return presses (an index into the buttons).
        int defaultButton = 0;
        // The button Escape presses; -1: Escape dismisses without one.
        int cancelButton = -1;
        friend bool operator==(const Alert&, const Alert&) = default;
    };
    // The index of the pressed button; -1 when the alert went without one.
    using Answer = std::function<void(int button)>;

    virtual ~ConfirmationPresenter() = default;

    // Shows the alert and returns at once; `answered` runs once the user answered. An alert that goes
    // away unanswered (its window closed) never calls it, which declines whatever it asked.
    virtual void present(Alert alert, Answer answered) = 0;
};

} // namespace glimmerdeck::ui
