#include "platform/textrecognition/TextRecognizer.h"

namespace glimmerdeck {

double meanGreyLevel(const QImage& grey) {
    if (grey.isNull() || grey.width() < 1 || grey.height() < 1) return 255.0;
    const QImage image = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    quint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        quint64 rowSum = 0;
        for (int x = 0; x < image.width(); ++x) rowSum += row[x];
        sum += rowSum;
    }
    return double(sum) / (double(image.width()) * double(image.height()));
}

} // namespace glimmerdeck
