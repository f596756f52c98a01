#pragma once
// A simulated local fingerprint reader and template engine for the tests of
// the enrolment: a timeline says when which finger lies on the reader, or an
// operator lays fingers in turn and lifts each once a template is made of it.
// Its templates are of its own making and live only in the test's own
// program folder; nothing of it is part of the program.
//
// A finger is a number 1 to 250. A polled reader's image carries the finger
// in its first byte and the template quality in its second; the sensor's
// raw image is the finger number throughout, so it survives the reshaping.
// Finger 255 gives an image the engine makes no template of. A template is
// 256 bytes: quality, finger, the number of the capture, then a pattern.

#include "FingerReader.h"
#include "TemplateFiles.h"

#include <QList>

#include <functional>
#include <memory>

namespace testing::finger {

using quorvel::FingerDevice;
using quorvel::FingerImage;
using quorvel::FingerRead;
using quorvel::FingerReader;
using quorvel::TemplateEngine;

inline constexpr int kUnusable = 255;

struct Placement {
    qint64 from = 0;  // ms, included
    qint64 to = 0;    // ms, excluded
    int finger = 1;
    int quality = 100;
    bool failed = false;  // the sensor's capture call fails meanwhile
};

// Shared between the reader and the test: the clock and what happened.
struct SimState {
    std::function<qint64()> clock;
    QList<Placement> timeline;
    // Without a timeline: the operator's fingers in turn, each on the reader
    // until a template is made of it, then lifted until a read finds the
    // reader empty. It waits for the enrolment, not for the clock, so a
    // test on a real clock holds on a slow machine.
    QList<int> fingers;
    int reads = 0;
    bool closed = false;
    int captures = 0;  // templates made

    // The operator's finger on the reader (0 for none) at this read.
    int operatorFinger()
    {
        if (laid_ >= 0 && captures > capturesAtLaying_) {
            laid_ = -1;  // lifted: this read finds the reader empty
            return 0;
        }
        if (laid_ < 0) {
            if (next_ >= fingers.size())
                return 0;
            laid_ = next_++;
            capturesAtLaying_ = captures;
        }
        return fingers.at(laid_);
    }

private:
    qsizetype next_ = 0;
    qsizetype laid_ = -1;
    int capturesAtLaying_ = 0;
};

class SimReader : public FingerReader {
public:
    SimReader(std::shared_ptr<SimState> state, int kind) : state_(std::move(state)), kind_(kind) {}

    int kind() const override { return kind_; }
    void close() override { state_->closed = true; }

    FingerRead read() override
    {
        ++state_->reads;
        if (state_->timeline.isEmpty()) {
            const int finger = state_->operatorFinger();
            return finger ? fingerRead(Placement{0, 0, finger}) : FingerRead{};
        }
        const qint64 now = state_->clock();
        for (const Placement& p : state_->timeline) {
            if (now >= p.from && now < p.to)
                return fingerRead(p);
        }
        return {};
    }

private:
    FingerRead fingerRead(const Placement& p) const
    {
        FingerRead r;
        if (p.failed) {
            r.state = FingerRead::State::Failed;
            return r;
        }
        r.state = FingerRead::State::Finger;
        if (kind_ == Sensor) {
            r.image = {QByteArray(quorvel::kSensorWidth * quorvel::kSensorHeight, char(p.finger)), quorvel::kSensorWidth,
                       quorvel::kSensorHeight};
        } else {
            QByteArray pixels(64 * 80, char(0x40));
            pixels[0] = char(p.finger);
            pixels[1] = char(p.quality);
            r.image = {pixels, 64, 80};
        }
        return r;
    }

    std::shared_ptr<SimState> state_;
    int kind_;
};

class SimEngine : public TemplateEngine {
public:
    explicit SimEngine(std::shared_ptr<SimState> state) : state_(std::move(state)) {}

    static QByteArray Feature(int finger, int quality, int capture)
    {
        QByteArray f(quorvel::kFingerFeatureSize, char(0));
        f[0] = char(quality);
        f[1] = char(finger);
        f[2] = char(capture);
        for (int i = 3; i < f.size(); ++i)
            f[i] = char((i * 31 + finger) & 0xFF);
        // Bytes the template file escapes.
        f[10] = char(0xC0);
        f[11] = char(0xDB);
        return f;
    }

    std::optional<QByteArray> process(const FingerImage& image) override
    {
        int finger = 0;
        int quality = 100;
        if (image.width == quorvel::kProcessWidth) {
            // The middle of the reshaped sensor image.
            finger = static_cast<quint8>(image.pixels.at(150 * quorvel::kProcessWidth + 100));
        } else if (image.pixels.size() >= 2) {
            finger = static_cast<quint8>(image.pixels[0]);
            quality = static_cast<quint8>(image.pixels[1]);
        }
        if (finger == 0 || finger == kUnusable)
            return std::nullopt;
        return Feature(finger, quality, ++state_->captures);
    }

    bool match(const QByteArray& a, const QByteArray& b) override { return a.size() > 1 && b.size() > 1 && a[1] == b[1]; }

    int matchN(const QByteArray& t, const QList<QByteArray>& list) override
    {
        for (int i = 0; i < list.size(); ++i) {
            if (match(t, list[i]))
                return i;
        }
        return -1;
    }

    std::optional<QByteArray> pack(const QByteArray& a, const QByteArray& b) override
    {
        return QByteArray("PK") + a.left(quorvel::kFingerTemplateBytes) + b.left(quorvel::kFingerTemplateBytes);
    }

    std::optional<std::pair<QByteArray, QByteArray>> unpack(QByteArrayView file) override
    {
        const auto padded = [](QByteArray half) {
            half.resize(quorvel::kFingerFeatureSize, char(0));
            return half;
        };
        const int half = quorvel::kFingerTemplateBytes;
        if (file.startsWith("PK") && file.size() == 2 + 2 * half)
            return std::pair{padded(file.sliced(2, half).toByteArray()), padded(file.sliced(2 + half, half).toByteArray())};
        const std::optional<QByteArray> t = quorvel::DecodeTemplateFile(file);
        if (!t)
            return std::nullopt;
        return std::pair{padded(t->left(half)), padded(t->mid(half, half))};
    }

private:
    std::shared_ptr<SimState> state_;
};

inline std::unique_ptr<FingerDevice> Device(const std::shared_ptr<SimState>& state, int kind = FingerReader::Polled)
{
    auto d = std::make_unique<FingerDevice>();
    d->reader = std::make_unique<SimReader>(state, kind);
    d->engine = std::make_shared<SimEngine>(state);
    return d;
}

}  // namespace testing::finger
