#pragma once

#include "core/AsyncKit.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "naming/ScreenshotTitle.h"
#include "support/TempRoot.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

// Failed comparisons of titles print the text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace glimmerdeck::naming::test {

// Answers each recognition with the next scripted result (an empty recognition once they run out)
// and notes what it was asked. Called on pool threads.
class ScriptedRecognizer final : public TextRecognizer {
public:
    struct Call {
        TextRecognitionLevel level;
        bool sparseText;
        QSize imageSize;
    };

    explicit ScriptedRecognizer(QList<TextRecognitionResult> answers = {}) : m_answers(std::move(answers)) {}

    TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                    const CancellationToken&) override {
        std::lock_guard lock(m_mutex);
        m_calls.append({options.level, options.sparseText, image.size()});
        return m_answers.isEmpty() ? TextRecognitionResult{} : m_answers.takeFirst();
    }

    QList<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    QList<TextRecognitionResult> m_answers;
    QList<Call> m_calls;
};

inline TextRecognitionResult recognized(QList<TextObservation> observations) {
    TextRecognitionResult result;
    result.observations = std::move(observations);
    result.progressPercent = 100;
    return result;
}

inline TextObservation observedLine(const QString& text, int height, int top = 0) {
    return TextObservation{QStringList{text}, QRect(20, top, 600, height)};
}

// A query service on a real cache database in the test's temporary root, whose descriptions count
// as made under the current settings when stored with storeDescription.
class TitleRigTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void storeDescription(const QString& file, const QString& description);
    // A white PNG of the given size at `name` in the temporary root; returns its path.
    QString writeBlankPng(const QString& name, QSize size);

    ScreenshotTitleServices services(std::shared_ptr<TextRecognizer> recognizer) const {
        return {queries.get(), std::move(recognizer)};
    }

    std::unique_ptr<library::SQLiteCacheService> store;
    std::shared_ptr<library::VisualDescriptionRevisions> descriptionSettings;
    std::unique_ptr<library::QueryService> queries;
};

} // namespace glimmerdeck::naming::test
