#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace glimmerdeck::ui {

class OnboardingList;

// The welcome step's example searches: one row per example in the first run's card, the search text
// and the kind of search it shows, divided by hairlines. The rows only illustrate: they take no click
// and no focus. Main thread only.
class WelcomeExampleSearches final : public QWidget {
    Q_OBJECT

public:
    struct Example {
        QString query;
        QString kind;
    };

    // In the order shown: "invoice 4471" (Exact words), "the wifi password from the hotel" (What you
    // remember), "red chair" (How it looks).
    static const QList<Example>& examples();

    explicit WelcomeExampleSearches(QWidget* parent = nullptr);

    OnboardingList* list() const { return m_list; }

private:
    OnboardingList* m_list = nullptr;
};

} // namespace glimmerdeck::ui
