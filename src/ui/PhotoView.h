#pragma once
// The picture view of the staff photo dialogs: the image at a zoom of 1 to
// 500 percent, scrollable, with one selection of the proportions of a staff
// photo (3 wide to 4 high) that the mouse draws, moves and sizes; the area
// outside it is shaded. The crop and the photo's JPEG form are here too.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QScrollArea>

class QTimer;

namespace quorvel {

// A staff photo is this wide, its height in proportion; 300 dots per inch.
inline constexpr int kPhotoWidth = 120;
inline constexpr int kPhotoDpi = 300;

// The part of the image in `selection`, resampled without a filter to
// 120 pixels wide (height in proportion) and marked 300 dpi. Null when the
// selection holds none of the image.
QImage CropPhoto(const QImage& image, const QRect& selection);
// The JPEG form of a photo (its dots per inch kept); empty when it cannot be made.
QByteArray PhotoJpeg(const QImage& photo);

class PhotoCanvas;

class PhotoView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 500;

    explicit PhotoView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }

    int zoom() const { return zoom_; }
    void setZoom(int percent);
    // The zoom at which the whole image fits the view.
    void fit();

    // The selection in image pixels; empty for none. A rectangle given is
    // held to 3:4 (its width decides) and to the image.
    QRect selection() const { return selection_; }
    bool hasSelection() const { return !selection_.isEmpty(); }
    void setSelection(const QRect& rect);
    void clearSelection();

signals:
    // The wheel changed the zoom.
    void zoomedByWheel(int percent);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class PhotoCanvas;
    QPoint toImage(const QPoint& canvasPoint) const;
    QRect toCanvas(const QRect& imageRect) const;
    // A selection of the right proportions from an anchor towards a point.
    QRect spanned(const QPoint& anchor, const QPoint& to) const;
    void resizeCanvas();

    PhotoCanvas* canvas_;
    QTimer* ants_;
    QImage image_;
    int zoom_ = 100;
    QRect selection_;
    int dashOffset_ = 0;
};

}  // namespace quorvel
