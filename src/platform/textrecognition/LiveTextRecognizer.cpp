#include "platform/textrecognition/LiveTextRecognizer.h"

#include "platform/textrecognition/CharacterGrid.h"
#include "platform/textrecognition/LineNumberGutter.h"
#include "platform/textrecognition/TextContrastImage.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace glimmerdeck {

namespace {

// Only an engine whose set-up failed is ever ended (see SpareEngines).
struct TesseractDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using TesseractPtr = std::unique_ptr<tesseract::TessBaseAPI, TesseractDeleter>;

// The engines of threads that have ended, kept for the next thread that needs one. A set-up engine is
// never ended: ending one hands its dictionaries back to Tesseract's process-wide cache, which exit
// destroys while the threads of a pool may still be ending. Kept here, it stays reachable until the
// process goes, and there are never more engines than threads that recognised at once.
class SpareEngines {
public:
    static SpareEngines& instance() {
        static auto* const spare = new SpareEngines(); // outlives every thread, exit included
        return *spare;
    }
    TesseractPtr take(int index) {
        const std::lock_guard lock(m_mutex);
        if (m_engines[index].empty()) return nullptr;
        TesseractPtr engine = std::move(m_engines[index].back());
        m_engines[index].pop_back();
        return engine;
    }
    void give(int index, TesseractPtr engine) {
        const std::lock_guard lock(m_mutex);
        m_engines[index].push_back(std::move(engine));
    }

private:
    std::mutex m_mutex;
    std::vector<TesseractPtr> m_engines[2];
};

struct ThreadRecognizers {
    // Index 0: without language correction (no dictionaries), 1: with it. Init parameters differ,
    // so each needs an instance of its own.
    TesseractPtr engines[2];
    bool failed[2] = {false, false};

    ~ThreadRecognizers() {
        for (int index = 0; index < 2; ++index)
            if (engines[index]) SpareEngines::instance().give(index, std::move(engines[index]));
    }
};

thread_local ThreadRecognizers t_recognizers;

tesseract::TessBaseAPI* engineForThisThread(bool languageCorrection) {
    const int index = languageCorrection ? 1 : 0;
    if (t_recognizers.engines[index]) return t_recognizers.engines[index].get();
    if (t_recognizers.failed[index]) return nullptr;
    if (TesseractPtr spare = SpareEngines::instance().take(index)) {
        t_recognizers.engines[index] = std::move(spare);
        return t_recognizers.engines[index].get();
    }

    TesseractPtr api(new tesseract::TessBaseAPI());
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!languageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        t_recognizers.failed[index] = true;
        return nullptr;
    }
    // Tesseract's own retry of a line read with little confidence, inverted, is kept: lines of our grey
    // image are nearly all read confidently, and the few it retries are light text on a dark bar (a status
    // line, a selected row) that the contrast image leaves inverted.
    api->SetVariable("debug_file", "/dev/null");
    t_recognizers.engines[index] = std::move(api);
    return t_recognizers.engines[index].get();
}

// What Tesseract's cancellation check sees of one recognition.
struct RecognitionMonitor {
    tesseract::ETEXT_DESC description;
    const CancellationToken& token;
    const std::function<void(int)>& progressObserver;
};

bool cancelRequested(void* context, int /*words*/) {
    const auto* monitor = static_cast<const RecognitionMonitor*>(context);
    if (monitor->progressObserver) monitor->progressObserver(monitor->description.progress);
    return monitor->token.isCancelled();
}

// Every line of the last recognition, in the recogniser's reading order.
QList<RecognisedLine> readLines(tesseract::TessBaseAPI* api) {
    QList<RecognisedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it) return lines;
    int block = -1;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        RecognisedLine line;
        line.text = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        line.block = block;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            line.box = QRect(left, top, right - left, bottom - top); // right and bottom are exclusive
        lines.append(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// The height of most lines read that lie as lines of text do (wider than tall); 0 without any.
int commonRowHeight(const QList<RecognisedLine>& lines) {
    std::vector<int> heights;
    for (const RecognisedLine& line : lines)
        if (!line.text.isEmpty() && line.box.width() >= line.box.height()) heights.push_back(line.box.height());
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// Lines far lower than the rows of text read as noise, never as words. A row that the screen's edge cuts
// through shows only the tops or the bottoms of its glyphs. A long rule of symbols drawn high or low
// (asterisks, dashes) is under half as high as the rows; a label of small letters may be as low, but a
// long line of text always has a capital, a tall letter or a descender somewhere.
void dropLinesTooLowForText(QList<RecognisedLine>& lines, QRect area) {
    const int rowHeight = commonRowHeight(lines);
    if (rowHeight == 0) return;
    lines.removeIf([rowHeight, area](const RecognisedLine& line) {
        const QRect box = line.box;
        const bool atEdge = box.top() <= area.top() || box.bottom() >= area.bottom();
        const bool rule = 2 * box.height() < rowHeight && box.width() > 8 * rowHeight;
        return rule || (atEdge && 4 * box.height() < 3 * rowHeight);
    });
}

// The same glyph at the same place on many rows (the "#" of a column of preprocessor lines) can be taken
// for a line of text set on end, which reads as noise; screens set no text so.
void dropUprightLines(QList<RecognisedLine>& lines) {
    const int rowHeight = commonRowHeight(lines);
    if (rowHeight == 0) return;
    lines.removeIf([rowHeight](const RecognisedLine& line) {
        return line.box.height() >= 3 * rowHeight && line.box.height() > 2 * line.box.width();
    });
}

QRect scaled(QRect rect, double factor) {
    return QRectF(rect.x() * factor, rect.y() * factor, rect.width() * factor, rect.height() * factor).toAlignedRect();
}

} // namespace

std::shared_ptr<LiveTextRecognizer> LiveTextRecognizer::shared() {
    static const auto instance = std::make_shared<LiveTextRecognizer>();
    return instance;
}

void LiveTextRecognizer::limitLibraryThreads() {
    // The runtime Tesseract links is loaded, and has read its environment, before main, so the limit is
    // set through its calls, never the environment: a setenv here would race every other thread's
    // getenv (mktime's time zone among them). Its nesting limit is kept per thread: with no active
    // parallel level allowed on this thread, every parallel region Tesseract opens here runs on this
    // thread alone.
    thread_local bool limited = false;
    if (limited) return;
    limited = true;
    using SetInt = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    static const auto setThreads = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setLevels) setLevels(0);
    if (setThreads) setThreads(1);
}

QImage LiveTextRecognizer::preparedImage(const QImage& image) { return TextContrastImage::of(image); }

double LiveTextRecognizer::enlargement(int lineHeight, QSize size) {
    if (lineHeight <= 0 || lineHeight >= smallLineHeight) return 1.0;
    const double wanted = std::min(maximumEnlargement, double(readLineHeight) / lineHeight);
    const double fits = std::sqrt(maximumReadPixels / (double(size.width()) * double(size.height())));
    return std::max(1.0, std::min(wanted, fits));
}

double LiveTextRecognizer::readScale(const QImage& grey, QRect area) {
    const int lineHeight = TextContrastImage::lineHeight(grey, area);
    const double scale = enlargement(lineHeight, area.size());
    if (scale > 1.0 && CharacterGrid::regularity(grey, area, lineHeight) >= CharacterGrid::monospacedRegularity) return 1.0;
    return scale;
}

TextRecognitionResult LiveTextRecognizer::recognize(const QImage& image, const TextRecognitionOptions& options,
                                                    const CancellationToken& token) {
    if (token.isCancelled()) return TextRecognitionResult::cancellation();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return TextRecognitionResult::failure(QStringLiteral("The image is empty"));

    QRect region = options.region.isValid() ? options.region.normalized() & image.rect() : image.rect();
    if (region.isEmpty()) return {};

    limitLibraryThreads();
    tesseract::TessBaseAPI* api = engineForThisThread(options.usesLanguageCorrection);
    if (!api) return TextRecognitionResult::failure(QStringLiteral("The English recognition model could not be loaded"));

    QImage grey = preparedImage(image);
    // Small text is read from an enlarged copy; the boxes are given back in the image's own pixels.
    const double scale = readScale(grey, region);
    QPoint origin;
    if (scale > 1.0) {
        if (region != grey.rect()) { // only the part to read is enlarged
            grey = grey.copy(region);
            origin = region.topLeft();
            region = grey.rect();
        }
        const QSize enlarged(int(std::lround(grey.width() * scale)), int(std::lround(grey.height() * scale)));
        grey = grey.scaled(enlarged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
        region = scaled(region, scale) & grey.rect();
    }
    api->SetPageSegMode(options.sparseText ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_AUTO);
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Screens are around 96 dpi; without a value Tesseract guesses and warns.
    api->SetSourceResolution(96);
    if (region != grey.rect()) api->SetRectangle(region.x(), region.y(), region.width(), region.height());

    RecognitionMonitor monitor{{}, token, options.progressObserver};
    monitor.description.cancel = &cancelRequested;
    monitor.description.cancel_this = &monitor;
    const int status = api->Recognize(&monitor.description);
    if (token.isCancelled()) {
        api->Clear();
        return TextRecognitionResult::cancellation(monitor.description.progress);
    }
    if (status != 0) {
        api->Clear();
        return TextRecognitionResult::failure(QStringLiteral("Tesseract could not recognise the image"));
    }

    QList<RecognisedLine> lines = readLines(api);
    dropUprightLines(lines);
    dropLinesTooLowForText(lines, region);
    if (!options.sparseText) {
        // Rows of a gutter are read as one uniform block, which keeps each number on its row; the
        // cancellation check stays, but the progress already reported is not restarted.
        const std::function<void(int)> noProgress;
        RecognitionMonitor rowMonitor{{}, token, noProgress};
        rowMonitor.description.cancel = &cancelRequested;
        rowMonitor.description.cancel_this = &rowMonitor;
        auto readRows = [&](QRect rect) -> QList<RecognisedLine> {
            if (token.isCancelled()) return {};
            api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            api->SetRectangle(rect.x(), rect.y(), rect.width(), rect.height());
            if (api->Recognize(&rowMonitor.description) != 0) return {};
            return readLines(api);
        };
        lines = LineNumberGutter::joined(lines, grey, region, readRows);
        if (token.isCancelled()) {
            api->Clear();
            return TextRecognitionResult::cancellation(monitor.description.progress);
        }
    }

    TextRecognitionResult result;
    result.progressPercent = 100;
    for (const RecognisedLine& line : lines) {
        TextObservation observation;
        if (!line.text.isEmpty() && options.topCandidateCount > 0) observation.candidates.append(line.text);
        observation.boundingBox = scale > 1.0 ? scaled(line.box, 1.0 / scale).translated(origin) & image.rect() : line.box;
        result.observations.append(std::move(observation));
    }
    api->Clear();
    return result;
}

} // namespace glimmerdeck
