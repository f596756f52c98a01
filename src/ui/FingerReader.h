#pragma once
// Local fingerprint enrolment stands on two interfaces of the program's own:
// the reader (open, close, one read of the sensor) and the template engine
// (a template from an image, matching one or many, the packed file form).
// A reader library of the terminals' template format is needed behind them;
// this build has none, so detection finds no reader and the staff editor
// says so. Tests put a simulator behind them.
//
// Two reader flows exist: the polled readers, which report whether a finger
// lies on them, and the sensor of the other kind, whose raw 280 x 352 image
// the program reshapes into the 256-wide image the engine takes.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

// Grey pixels, one byte each, row after row; `pixels` may hold more than width x height.
struct FingerImage {
    QByteArray pixels;
    int width = 0;
    int height = 0;

    QImage toImage() const;
};

struct FingerRead {
    enum class State {
        NoFinger,  // nothing on the reader (the sensor: an image without a finger)
        Finger,    // a finger, with its image
        Failed,    // the sensor's capture call failed
    };
    State state = State::NoFinger;
    FingerImage image;
};

class FingerReader {
public:
    // The reader kinds of the staff editor: 1 and 3 the polled readers of
    // two library versions, 2 the raw-image sensor.
    enum Kind { None = 0, Polled = 1, Sensor = 2, Polled2 = 3 };

    virtual ~FingerReader() = default;
    virtual int kind() const = 0;
    virtual void close() = 0;
    virtual FingerRead read() = 0;
};

// Templates are 256-byte buffers; the files keep their first 169 bytes.
inline constexpr int kFingerFeatureSize = 256;
inline constexpr int kFingerTemplateBytes = 169;

// Called from the GUI thread during an enrolment, and from the operation
// thread for unpack() while the template list loads: it keeps no state of its own.
class TemplateEngine {
public:
    virtual ~TemplateEngine() = default;
    // A template from an image; nothing when the image gives none.
    virtual std::optional<QByteArray> process(const FingerImage& image) = 0;
    virtual bool match(const QByteArray& a, const QByteArray& b) = 0;
    // The index of a template in the list that matches, or -1.
    virtual int matchN(const QByteArray& t, const QList<QByteArray>& list) = 0;
    // The packed file form of the two templates of the sensor's enrolment.
    virtual std::optional<QByteArray> pack(const QByteArray& a, const QByteArray& b) = 0;
    // The two templates of a template file's bytes.
    virtual std::optional<std::pair<QByteArray, QByteArray>> unpack(QByteArrayView file) = 0;
};

struct FingerDevice {
    std::unique_ptr<FingerReader> reader;
    std::shared_ptr<TemplateEngine> engine;
};

// The readers attached to the PC, in the order the libraries are tried; the
// first that opens serves. None in this build.
std::unique_ptr<FingerDevice> DetectFingerReader();

// The sensor's image and the two images made of it: every buffer has this
// many bytes and starts zeroed.
inline constexpr int kSensorWidth = 280;
inline constexpr int kSensorHeight = 352;
inline constexpr int kSensorBufferSize = 98840;
inline constexpr int kProcessWidth = 256;
inline constexpr int kProcessRows = 280;
inline constexpr int kViewRows = 296;

// The four reshaping steps, each from a whole buffer into a zeroed one.
// Rotates the sensor image by 180 degrees.
void RotateRaw180(QByteArrayView source, QByteArray& destination);
// Leaves out every fourth row (0, 4, ..., 348) and writes the others bottom up, from row 279.
void DropRowsFlip(QByteArrayView source, QByteArray& destination);
// Bytes 16 to 263 of each of the 280 rows, into rows 256 bytes wide.
void CropTo256(QByteArrayView source, QByteArray& destination);
// The 256-wide image turned by 180 degrees over 296 rows, as it is shown.
void RotateView180(QByteArrayView source, QByteArray& destination);

struct SensorImages {
    FingerImage process;  // 256 x 280, what the engine takes
    FingerImage view;     // 256 x 296, what is shown
};
// Nothing for an image of another size than 280 x 352.
std::optional<SensorImages> ReshapeSensorImage(const FingerImage& raw);

}  // namespace quorvel
