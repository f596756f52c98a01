/*
 * Turns the sensor's raw pixels into the image the engine takes and the one shown on screen.
 * ReshapeSensorImage() checks the size, then chains four steps, each reading the buffer the one
 * before it filled: rotate, drop rows, crop, rotate for view. The row width changes from 280 to
 * 256 bytes at the crop, so the steps can't be reordered.
 */
#include "FingerReader.h"

#include <cstring>

namespace quorvel {

namespace {

// Reading past the end gives 0, so a short source yields black pixels. Only the upper bound is
// tested; the index must not be negative.
quint8 At(QByteArrayView b, qsizetype i)
{
    return i < b.size() ? static_cast<quint8>(b[i]) : 0;
}

// Sets the size as well as the content, so `source` must never be a view of the destination: it
// would be wiped before it is read.
void Zeroed(QByteArray& b)
{
    b.fill(char(0), kSensorBufferSize);
}

}  // namespace

QImage FingerImage::toImage() const
{
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype(width) * height)
        return {};
    QImage image(width, height, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its scan lines to four bytes, while `pixels` has no
    // gaps.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * width, size_t(width));
    return image;
}

std::unique_ptr<FingerDevice> DetectFingerReader()
{
    // No reader library of the terminals' template format exists for this
    // platform: the editor takes its no-reader path.
    return nullptr;
}

void RotateRaw180(QByteArrayView source, QByteArray& destination)
{
    Zeroed(destination);
    char* d = destination.data();
    for (int y = 0; y < kSensorHeight; ++y) {
        for (int x = 0; x < kSensorWidth; ++x)
            d[(kSensorHeight - 1 - y) * kSensorWidth + (kSensorWidth - 1 - x)] = char(At(source, y * kSensorWidth + x));
    }
}

void DropRowsFlip(QByteArrayView source, QByteArray& destination)
{
    Zeroed(destination);
    char* d = destination.data();
    int kept = 0;
    for (int y = 0; y < kSensorHeight && kept < kProcessRows; ++y) {
        // Of 352 rows 88 are dropped and 264 kept: source row 1 lands in row 279 and row 351 in
        // row 16. Rows 0 to 15 stay zero.
        if (y % 4 == 0)
            continue;
        const int row = kProcessRows - 1 - kept;
        for (int x = 0; x < kSensorWidth; ++x)
            d[row * kSensorWidth + x] = char(At(source, y * kSensorWidth + x));
        ++kept;
    }
}

void CropTo256(QByteArrayView source, QByteArray& destination)
{
    Zeroed(destination);
    char* d = destination.data();
    for (int r = 0; r < kProcessRows; ++r) {
        // Only 248 columns are copied, so columns 248 to 255 of each row stay zero.
        for (int x = 16; x <= 263; ++x)
            d[r * kProcessWidth + (x - 16)] = char(At(source, r * kSensorWidth + x));
    }
}

void RotateView180(QByteArrayView source, QByteArray& destination)
{
    Zeroed(destination);
    char* d = destination.data();
    // Reads 16 rows beyond the 280 of the process image; they are still zero in the full-size
    // buffer and become the view's top rows 0 to 15.
    for (int y = 0; y < kViewRows; ++y) {
        for (int x = 0; x < kProcessWidth; ++x)
            d[(kViewRows - 1 - y) * kProcessWidth + (kProcessWidth - 1 - x)] = char(At(source, y * kProcessWidth + x));
    }
}

std::optional<SensorImages> ReshapeSensorImage(const FingerImage& raw)
{
    if (raw.width != kSensorWidth || raw.height != kSensorHeight || raw.pixels.size() < kSensorWidth * kSensorHeight)
        return std::nullopt;
    QByteArray turned;
    QByteArray rows;
    QByteArray process;
    QByteArray view;
    RotateRaw180(raw.pixels, turned);
    DropRowsFlip(turned, rows);
    CropTo256(rows, process);
    RotateView180(process, view);
    return SensorImages{{process, kProcessWidth, kProcessRows}, {view, kProcessWidth, kViewRows}};
}

}  // namespace quorvel
