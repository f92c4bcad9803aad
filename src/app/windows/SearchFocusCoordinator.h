#pragma once

#include <QLineEdit>
#include <QPointer>

namespace glimmerdeck::app {

// Puts the keyboard focus into the main window's search field on request, even when the field does
// not exist yet or cannot take the focus: the request stays pending until a registration, an
// update or the window's presentation finds the field enabled and on screen. Holds the field weakly.
// Main thread only.
class SearchFocusCoordinator {
public:
    static SearchFocusCoordinator& shared();

    // A new search field control; later requests go to it.
    void registerSearchField(QLineEdit* field);
    // The control on each update; stored only when it differs from the one held.
    void updateSearchField(QLineEdit* field);
    void requestFocus();
    // Honours a pending request when the field can take the focus now.
    void focusIfPending();
    // Takes the focus away from the field when it has it in `window`; true when the focus was taken
    // away. Leaves any pending request alone.
    bool resignSearchFocus(QWidget* window);

    QLineEdit* searchField() const { return m_searchField; }
    bool hasPendingFocusRequest() const { return m_hasPendingFocusRequest; }

private:
    QPointer<QLineEdit> m_searchField;
    bool m_hasPendingFocusRequest = false;
};

} // namespace glimmerdeck::app
