/*
 * Averages an image's grey over an area, summing in whole numbers and dividing once at the end.
 */
#include "platform/textrecognition/TextRecognizer.h"

namespace glimmerdeck {

double meanGreyLevel(const QImage& image, QRect area) {
    // An area reaching past the image is cut to it; one wholly outside becomes empty and gives 255
    // below.
    const QRect rect = area.isEmpty() ? image.rect() : area.normalized() & image.rect();
    if (image.isNull() || rect.isEmpty()) return 255.0;
    const QImage grey =
        image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    quint64 sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        quint64 rowSum = 0;
        for (int x = rect.left(); x <= rect.right(); ++x) rowSum += row[x];
        sum += rowSum;
    }
    return double(sum) / (double(rect.width()) * double(rect.height()));
}

} // namespace glimmerdeck
