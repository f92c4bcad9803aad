#pragma once

#include "ui/actions/ConfirmationPresenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace glimmerdeck::ui::test {

// The questions a person would be asked, answered by the test in the order they came.
class ScriptedConfirmations final : public ConfirmationPresenter {
public:
    void present(Alert alert, Answer answered) override {
        asked.push_back(alert);
        m_open.push_back(std::move(answered));
    }
    // Answers the oldest open question with the button of that text.
    void answer(const QString& button) {
        ASSERT_FALSE(m_open.empty()) << "no question is open";
        const int index = int(asked[asked.size() - m_open.size()].buttons.indexOf(button));
        ASSERT_GE(index, 0) << button.toStdString();
        Answer answered = std::move(m_open.front());
        m_open.pop_front();
        if (answered) answered(index);
    }

    std::vector<Alert> asked;

private:
    std::deque<Answer> m_open;
};

} // namespace glimmerdeck::ui::test
