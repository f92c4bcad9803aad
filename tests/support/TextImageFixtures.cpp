/*
 * Draws synthetic screenshots, keeps a list of the words that went into them and scores how many
 * of those words a recognizer gives back. renderScreen() picks one of three layouts, and each
 * takes its words from a WordSource seeded by the caller, so the sequence of calls to that source
 * decides the picture: an added or reordered call changes everything after it. The layouts and
 * renderLines() start from blankCanvas() and fill TextImage::words as they draw. wordRecall()
 * later compares such a list with recognized text split by wordsOf().
 */
#include "support/TextImageFixtures.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include <mutex>
#include <random>

namespace glimmerdeck::fixtures {

namespace {

// Fonts are registered once per process, and threads that arrive meanwhile wait until it is done.
// The font database needs a running QGuiApplication, so no image can be drawn before one exists.
void loadFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file));
    });
}

QFont font(const QString& family, int pixelSize, bool bold = false) {
    loadFonts();
    QFont f(family);
    // A size in pixels, not points, keeps the text independent of the screen's DPI; the fixed
    // coordinates of the layouts count on that.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QStringList& vocabulary() {
    // Each piece of the literal except the last ends in a space; without it, the last word of one
    // line and the first of the next would fuse.
    static const QStringList words = QStringLiteral(
        "account address agenda answer archive balance budget calendar camera capture channel chapter "
        "checkout circle client closing coffee comment company contact content contract counter country "
        "customer dashboard delivery desktop details device dinner discount display document download "
        "drawing editor energy engine evening example export feature figure filter finance folder forest "
        "friday garden gallery general global golden harbor history holiday import invoice island journal "
        "kitchen language laptop layout letter library license machine manager market meeting message "
        "minute mobile monday morning mountain network notice number office orange order package palette "
        "payment people picture planet player pocket portal preview printer privacy profile project "
        "purchase quarter question rabbit receipt record region report request review river sample "
        "schedule school screen season second section server service session settings shipping signal "
        "silver simple sketch source spring status storage street student summer summary support system "
        "ticket timeline title today transfer travel update upload vacation version village weather "
        "website window winter workshop yellow").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

class WordSource {
public:
    explicit WordSource(unsigned seed) : m_rng(seed) {}
    // The C++ standard fixes the output of mt19937 but not that of its distributions, so the plain
    // modulo gives the same words for a seed with any standard library.
    QString word() { return vocabulary().at(int(m_rng() % unsigned(vocabulary().size()))); }
    QStringList words(int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) out << word();
        return out;
    }
    // Gives 0 to bound - 1, so next(3) is 0, 1 or 2. The bound is a divisor and must not be zero.
    unsigned next(unsigned bound) { return m_rng() % bound; }
    QString capitalised(QString w) {
        w[0] = w[0].toUpper();
        return w;
    }

private:
    std::mt19937 m_rng;
};

TextImage blankCanvas(QSize size, const QColor& background) {
    TextImage out{QImage(size, QImage::Format_RGB32), {}};
    // A new QImage holds uninitialised pixels, so the fill has to come before any drawing.
    out.image.fill(background);
    return out;
}

// `at` is the left end of the baseline, not a top corner: the glyphs rise above it.
void drawWords(QPainter& p, const QStringList& words, QPoint at, QStringList& drawn) {
    p.drawText(at, words.join(QLatin1Char(' ')));
    drawn << words;
}

TextImage documentScreen(QSize size, unsigned seed) {
    WordSource src(seed);
    TextImage out = blankCanvas(size, QColor(0xf2, 0xf2, 0xf2));
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // At 1920 pixels wide the margin is 320, and the white page runs from x = 320 to 1600.
    const int margin = size.width() / 6;
    p.fillRect(QRect(margin, 0, size.width() - 2 * margin, size.height()), Qt::white);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setFont(font(QStringLiteral("DejaVu Serif"), 30, true));
    // Braced initialisers are evaluated from left to right, which fixes the order of the three
    // calls to the source; ordinary function arguments would not.
    drawWords(p, {src.capitalised(src.word()), src.word(), src.word()}, {margin + 60, 90}, out.words);
    p.setFont(font(QStringLiteral("DejaVu Serif"), 17));
    int y = 150;
    while (y < size.height() - 40) {
        // The lines of the first paragraph sit at 150 to 262, and the next paragraph starts at
        // 314. The height is tested here too, so that a paragraph stops part-way at the bottom of
        // the page.
        for (int line = 0; line < 5 && y < size.height() - 40; ++line) {
            drawWords(p, src.words(10 + int(src.next(3))), {margin + 60, y}, out.words);
            y += 28;
        }
        y += 24;
    }
    return out;
}

TextImage userInterfaceScreen(QSize size, unsigned seed) {
    WordSource src(seed);
    TextImage out = blankCanvas(size, Qt::white);
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QString sans = QStringLiteral("DejaVu Sans");
    // Toolbar.
    p.fillRect(QRect(0, 0, size.width(), 56), QColor(0xe8, 0xe8, 0xea));
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setFont(font(sans, 13));
    for (int i = 0, x = 24; i < 7; ++i, x += 150) drawWords(p, {src.capitalised(src.word())}, {x, 34}, out.words);
    // Sidebar.
    p.fillRect(QRect(0, 56, 280, size.height() - 56), QColor(0xf3, 0xf3, 0xf5));
    p.setFont(font(sans, 14, true));
    p.setPen(QColor(0x55, 0x55, 0x60));
    drawWords(p, {src.capitalised(src.word())}, {24, 96}, out.words);
    p.setFont(font(sans, 13));
    p.setPen(QColor(0x22, 0x22, 0x22));
    for (int y = 130; y < size.height() - 30; y += 36) drawWords(p, {src.capitalised(src.word())}, {40, y}, out.words);
    // List of rows with a title and a detail column.
    const int listLeft = 300;
    // Each row has its baseline 32 below its top. At 1920 wide the three columns start at x = 320,
    // 1060 and 1660; only the last one follows the width.
    for (int row = 0, y = 76; y < size.height() - 60; ++row, y += 52) {
        if (row % 2) p.fillRect(QRect(listLeft, y, size.width() - listLeft - 20, 52), QColor(0xf7, 0xf8, 0xfa));
        p.setPen(QColor(0x18, 0x18, 0x18));
        p.setFont(font(sans, 16));
        // Three to five words, so title[0] below always exists.
        QStringList title = src.words(3 + int(src.next(3)));
        title[0] = src.capitalised(title[0]);
        drawWords(p, title, {listLeft + 20, y + 32}, out.words);
        p.setPen(QColor(0x6a, 0x6a, 0x70));
        p.setFont(font(sans, 13));
        drawWords(p, src.words(4), {listLeft + 760, y + 32}, out.words);
        p.setPen(QColor(0x20, 0x50, 0xc0));
        drawWords(p, {src.word()}, {size.width() - 260, y + 32}, out.words);
    }
    return out;
}

TextImage darkCodeEditorScreen(QSize size, unsigned seed) {
    WordSource src(seed);
    TextImage out = blankCanvas(size, QColor(0x1e, 0x1e, 0x1e));
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    // Tab bar and file tree.
    p.fillRect(QRect(0, 0, size.width(), 36), QColor(0x25, 0x25, 0x26));
    p.fillRect(QRect(0, 36, 260, size.height() - 36), QColor(0x25, 0x25, 0x26));
    p.setFont(font(QStringLiteral("DejaVu Sans"), 14));
    p.setPen(QColor(0xcc, 0xcc, 0xcc));
    for (int i = 0, x = 280; i < 4; ++i, x += 200) drawWords(p, {src.word()}, {x, 24}, out.words);
    for (int y = 70; y < size.height() - 20; y += 26) drawWords(p, {src.word()}, {24, y}, out.words);
    // Code with line numbers; keywords and identifiers in editor colours.
    const QColor colours[] = {QColor(0x56, 0x9c, 0xd6), QColor(0xdc, 0xdc, 0xaa), QColor(0x9c, 0xdc, 0xfe),
                              QColor(0xce, 0x91, 0x78), QColor(0xd4, 0xd4, 0xd4)};
    p.setFont(font(mono, 14));
    const int lineHeight = 20;
    int number = 1;
    // Both counters advance in the loop header, so the `continue` of a blank line still moves on
    // to the next number and position.
    for (int y = 62; y < size.height() - 10; y += lineHeight, ++number) {
        p.setPen(QColor(0x85, 0x85, 0x85));
        // Line numbers and punctuation are drawn but not added to out.words, so recall neither
        // asks for them nor suffers when they are recognized.
        p.drawText(QPoint(280, y), QString::number(number).rightJustified(3));
        if (number % 7 == 0) continue; // blank line
        // The indent is 340, 372, 404 or 436, and a line holds two to six tokens.
        int x = 340 + 32 * int(src.next(4));
        const int tokens = 2 + int(src.next(5));
        for (int t = 0; t < tokens; ++t) {
            const QString w = src.word();
            // The bound must stay equal to the number of entries in `colours`.
            p.setPen(colours[src.next(5)]);
            p.drawText(QPoint(x, y), w);
            out.words << w;
            x += p.fontMetrics().horizontalAdvance(w);
            const QString punct = t + 1 == tokens ? QStringLiteral("();") : QStringLiteral(" = ");
            p.setPen(QColor(0xd4, 0xd4, 0xd4));
            p.drawText(QPoint(x, y), punct);
            x += p.fontMetrics().horizontalAdvance(punct);
        }
    }
    return out;
}

} // namespace

TextImage renderLines(const QStringList& lines, QSize size, bool dark, int pixelSize) {
    TextImage out = blankCanvas(size, dark ? QColor(0x18, 0x18, 0x1c) : QColor(Qt::white));
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x10, 0x10, 0x10));
    p.setFont(font(QStringLiteral("DejaVu Sans"), pixelSize));
    // With 28 pixel text the lines are 44 apart (224 / 5, rounded down) and the first baselines
    // are 42 and 86. The caller picks a size with room for every line, as the words are recorded
    // wherever they land.
    const int lineHeight = pixelSize * 8 / 5;
    int y = pixelSize + pixelSize / 2;
    for (const QString& line : lines) {
        p.drawText(QPoint(pixelSize, y), line);
        out.words << wordsOf(line);
        y += lineHeight;
    }
    return out;
}

TextImage renderScreen(ScreenKind kind, QSize size, unsigned seed) {
    // There is no default case, so a compiler can warn about an enumerator left out. A value
    // outside the enumeration gets a null image without words.
    switch (kind) {
    case ScreenKind::document: return documentScreen(size, seed);
    case ScreenKind::userInterface: return userInterfaceScreen(size, seed);
    case ScreenKind::darkCodeEditor: return darkCodeEditorScreen(size, seed);
    }
    return {};
}

QStringList wordsOf(const QString& text) {
    // Letters and digits of any script make up words and everything else separates them: "Total:
    // 12.50" gives "total", "12" and "50".
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    return words;
}

double wordRecall(const QStringList& drawn, const QString& recognized) {
    if (drawn.isEmpty()) return 1.0;
    // Each recognized word can be used up once. Drawn "total total invoice" against "Invoice
    // total" finds 2 of 3. Order is ignored and surplus recognized words cost nothing. A drawn
    // entry is only lower-cased, not split, so it has to be a single word already.
    QHash<QString, int> available;
    for (const QString& w : wordsOf(recognized)) ++available[w];
    int found = 0;
    int total = 0;
    for (const QString& d : drawn) {
        const QString w = d.toLower();
        ++total;
        auto it = available.find(w);
        if (it != available.end() && it.value() > 0) {
            --it.value();
            ++found;
        }
    }
    return double(found) / double(total);
}

} // namespace glimmerdeck::fixtures
