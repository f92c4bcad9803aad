#pragma once

#include "sources/RenamedScreenshotHandling.h"
#include "naming/ScreenshotRenamer.h"
#include "support/TestGate.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

namespace glimmerdeck::test {

// A title source that answers from a table by file name. A file may be latched: its title waits at
// a gate until the test opens it, so the test can act while the title is being made.
class ScriptedTitles {
public:
    naming::ScreenshotRenamer::Suggestion suggestion() {
        return [this](QUrl file, CancellationToken) { return title(std::move(file)); };
    }
    void set(const QString& fileName, const QString& title) { m_titles.insert(fileName, title); }
    // The gate the file's titles wait at (made at the first call).
    TestGate& latch(const QString& fileName) {
        auto& gate = m_gates[fileName];
        if (!gate) gate = std::make_shared<TestGate>();
        return *gate;
    }
    // The file names asked for, in order.
    QStringList asked;

private:
    QCoro::Task<QString> title(QUrl file) {
        const QString name = file.fileName();
        asked << name;
        if (const auto gate = m_gates.value(name)) co_await gate->pass();
        co_return m_titles.value(name);
    }

    QHash<QString, QString> m_titles;
    QHash<QString, std::shared_ptr<TestGate>> m_gates;
};

// The library's rename handling, recording each rename; it refuses when `refuse` says so, after
// running `beforeAnswer`.
class RecordingLibrary final : public sources::RenamedScreenshotHandling {
public:
    QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) override {
        renames.append({original, renamed});
        if (beforeAnswer) beforeAnswer(original, renamed);
        if (refuse) throw std::runtime_error("the library could not take the rename in");
        co_return;
    }

    QList<std::pair<QUrl, QUrl>> renames;
    bool refuse = false;
    std::function<void(const QUrl&, const QUrl&)> beforeAnswer;
};

} // namespace glimmerdeck::test
