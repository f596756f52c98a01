/*
 * Feeds the camera dialog from Qt Multimedia by wiring a capture session to a video sink and a
 * still-image capture. A non-null frame from the sink is kept as the last picture and sent on as
 * the preview; a snapshot comes from the still capture, or from that kept frame when the capture
 * is not ready, fails or returns a null image. The device list is read once at construction, so
 * the indices given to select() match the names from cameras().
 */
#include "FrameSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace quorvel {

namespace {

class CameraSource : public FrameSource {
public:
    CameraSource() : devices_(QMediaDevices::videoInputs())
    {
        session_.setImageCapture(&capture_);
        session_.setVideoSink(&sink_);
        connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            last_ = frame.toImage();
            if (!last_.isNull())
                emit previewFrame(last_);
        });
        connect(&capture_, &QImageCapture::imageCaptured, this,
                [this](int, const QImage& image) { emit snapshotTaken(image.isNull() ? last_ : image); });
        // A capture the camera refuses still gives the frame on screen.
        connect(&capture_, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString&) {
            if (!last_.isNull())
                emit snapshotTaken(last_);
        });
    }

    // Members are destroyed in reverse order, camera_ before session_, so the session lets go of
    // the camera first.
    ~CameraSource() override { session_.setCamera(nullptr); }

    QStringList cameras() const override
    {
        QStringList names;
        for (const QCameraDevice& d : devices_)
            names << d.description();
        return names;
    }

    void select(int index) override
    {
        session_.setCamera(nullptr);
        camera_.reset();
        // Dropping the last frame keeps take() from handing out a picture of the previous camera.
        last_ = QImage();
        if (index < 0 || index >= devices_.size())
            return;
        camera_ = std::make_unique<QCamera>(devices_[index]);
        session_.setCamera(camera_.get());
        camera_->start();
    }

    void take() override
    {
        if (camera_ && capture_.isReadyForCapture())
            capture_.capture();
        else if (!last_.isNull())
            emit snapshotTaken(last_);
    }

private:
    QList<QCameraDevice> devices_;
    QMediaCaptureSession session_;
    QImageCapture capture_;
    QVideoSink sink_;
    std::unique_ptr<QCamera> camera_;
    QImage last_;
};

}  // namespace

std::unique_ptr<FrameSource> MakeCameraSource()
{
    return std::make_unique<CameraSource>();
}

}  // namespace quorvel
