#pragma once
// Where the camera dialog gets its pictures: the cameras attached, a running
// preview of the chosen one, and a snapshot. The program's source is the
// camera through Qt Multimedia; tests give frames of their own.

#include <QImage>
#include <QObject>
#include <QStringList>

#include <memory>

namespace quorvel {

class FrameSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The cameras' names, in the order the system lists them.
    virtual QStringList cameras() const = 0;
    // Runs the camera of that index (in place of any other); its frames come as previewFrame.
    virtual void select(int index) = 0;
    // A snapshot of the running camera; snapshotTaken follows, at once or later.
    virtual void take() = 0;

signals:
    void previewFrame(const QImage& frame);
    void snapshotTaken(const QImage& image);
};

// The cameras of the system.
std::unique_ptr<FrameSource> MakeCameraSource();

}  // namespace quorvel
