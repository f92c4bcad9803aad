#pragma once

#include "assistant/ConfigurationPrompts.h"
#include "support/TestGate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::test {

// Prompts that record what a configuration flow asked and answer from a script: an alert by its
// message (the first button unless scripted), the panels with the scripted paths (none: cancelled).
// With a gate set, every alert waits at it before answering. Main thread.
class ScriptedConfigurationPrompts final : public assistant::ConfigurationPrompts {
public:
    std::vector<Alert> alerts;
    std::vector<FilePanel> savePanels;
    std::vector<FilePanel> openPanels;
    int frontRequests = 0;

    std::map<QString, int> answers;
    std::optional<QString> saveAnswer;
    std::optional<QString> openAnswer;
    // Runs when an alert is shown, before it is answered (to change files while the user is asked).
    std::function<void(const Alert&)> onAlert;
    TestGate* alertGate = nullptr;

    QStringList alertMessages() const {
        QStringList messages;
        for (const Alert& alert : alerts) messages.append(alert.message);
        return messages;
    }

    void bringToFront() override { ++frontRequests; }

    QCoro::Task<int> showAlert(Alert alert) override {
        alerts.push_back(alert);
        if (onAlert) onAlert(alert);
        if (alertGate) {
            auto passing = alertGate->pass();
            co_await std::move(passing);
        }
        const auto scripted = answers.find(alert.message);
        co_return scripted == answers.end() ? 0 : scripted->second;
    }

    QCoro::Task<std::optional<QString>> chooseSaveLocation(FilePanel panel) override {
        savePanels.push_back(std::move(panel));
        std::optional<QString> answer = saveAnswer;
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> chooseExistingFile(FilePanel panel) override {
        openPanels.push_back(std::move(panel));
        std::optional<QString> answer = openAnswer;
        co_return answer;
    }

    // Prompts a service can own that answer through this script (which outlives them).
    std::unique_ptr<assistant::ConfigurationPrompts> handle() {
        class Forwarding final : public assistant::ConfigurationPrompts {
        public:
            explicit Forwarding(ScriptedConfigurationPrompts& script) : m_script(script) {}
            void bringToFront() override { m_script.bringToFront(); }
            QCoro::Task<int> showAlert(Alert alert) override { return m_script.showAlert(std::move(alert)); }
            QCoro::Task<std::optional<QString>> chooseSaveLocation(FilePanel panel) override {
                return m_script.chooseSaveLocation(std::move(panel));
            }
            QCoro::Task<std::optional<QString>> chooseExistingFile(FilePanel panel) override {
                return m_script.chooseExistingFile(std::move(panel));
            }

        private:
            ScriptedConfigurationPrompts& m_script;
        };
        return std::make_unique<Forwarding>(*this);
    }
};

} // namespace glimmerdeck::test
