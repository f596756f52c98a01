/*
 * Shows a photo at a chosen zoom with one selection of fixed proportions, and turns an image area
 * into a small JPEG. The selection is kept in image pixels: the canvas converts mouse points with
 * toImage and paints through toCanvas, so a new zoom only resizes the canvas. Mouse drags shape
 * the selection through spanned and write it directly, while setSelection holds a given rectangle
 * to the same proportions. A timer moves the dashes of the outline and stops itself when the
 * selection is gone.
 */
#include "PhotoView.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace quorvel {

namespace {

// Width to height of a staff photo.
constexpr double kHeightPerWidth = 4.0 / 3.0;
constexpr int kHandle = 6;  // canvas pixels around the corner that sizes the selection

int HeightFor(int width)
{
    return int(std::lround(width * kHeightPerWidth));
}

// Rounded down, so that HeightFor of the result never exceeds the height given: 10 gives 7, and 7
// gives 9 back. setSelection and spanned rely on this when the height is what limits them.
int WidthFor(int height)
{
    return int(std::floor(height / kHeightPerWidth));
}

}  // namespace

QImage CropPhoto(const QImage& image, const QRect& selection)
{
    // The part outside the image is cut off first; the width used as divisor below is then at
    // least 1.
    const QRect r = selection.normalized() & image.rect();
    if (r.isEmpty())
        return {};
    const QImage part = image.copy(r);
    // A selection of 90 by 120 becomes 120 by 160. The lower bound of 1 is for very flat
    // selections, whose height would round to 0.
    const int height = qMax(1, int(std::lround(double(kPhotoWidth) * r.height() / r.width())));
    QImage photo = part.scaled(kPhotoWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // QImage keeps its resolution per metre, and an inch is 0.0254 m: 300 dpi becomes 11811.
    const int dotsPerMeter = int(std::lround(kPhotoDpi / 0.0254));
    photo.setDotsPerMeterX(dotsPerMeter);
    photo.setDotsPerMeterY(dotsPerMeter);
    return photo;
}

QByteArray PhotoJpeg(const QImage& photo)
{
    if (photo.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    return writer.write(photo) ? bytes : QByteArray();
}

// ---------------------------------------------------------------- canvas

class PhotoCanvas : public QWidget {
public:
    explicit PhotoCanvas(PhotoView* view) : QWidget(view), view_(view) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (view_->image_.isNull())
            return;
        const QRect whole = view_->toCanvas(view_->image_.rect());
        p.drawImage(whole, view_->image_);
        if (!view_->hasSelection())
            return;
        const QRect sel = view_->toCanvas(view_->selection_);
        // The area outside the selection is shaded.
        QRegion outside(whole);
        // Subtracting the selection leaves only the rectangles around it, so the shade never
        // covers the chosen part.
        outside -= QRegion(sel);
        for (const QRect& r : outside)
            p.fillRect(r, QColor(0, 0, 0, 110));
        QPen ants(Qt::white, 1, Qt::DashLine);
        ants.setDashOffset(view_->dashOffset_);
        // A solid black frame first, then white dashes over it, so the outline shows on light and
        // dark pictures alike. The rectangle is one pixel smaller because drawRect paints its
        // right and bottom lines one pixel further out.
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(sel.adjusted(0, 0, -1, -1));
        p.setPen(ants);
        p.drawRect(sel.adjusted(0, 0, -1, -1));
        p.fillRect(QRect(sel.bottomRight() - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)), Qt::white);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || view_->image_.isNull())
            return;
        const QPoint at = e->position().toPoint();
        const QPoint pixel = view_->toImage(at);
        const QRect sel = view_->toCanvas(view_->selection_);
        // The corner is tested before the inside, because the two overlap and a press on the
        // handle would otherwise start a move.
        if (view_->hasSelection() && (at - sel.bottomRight()).manhattanLength() <= kHandle) {
            mode_ = Mode::Size;
            // With the top left corner as anchor, sizing is the same calculation as drawing.
            anchor_ = view_->selection_.topLeft();
        } else if (view_->hasSelection() && view_->selection_.contains(pixel)) {
            mode_ = Mode::Move;
            // The distance from the corner to the grabbed pixel is kept, so the selection does not
            // jump to the mouse.
            grip_ = pixel - view_->selection_.topLeft();
        } else {
            mode_ = Mode::Draw;
            anchor_ = pixel;
            // A click without a drag therefore just removes the selection.
            view_->clearSelection();
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint pixel = view_->toImage(e->position().toPoint());
        switch (mode_) {
        case Mode::Draw:
        case Mode::Size: view_->selection_ = view_->spanned(anchor_, pixel); break;
        case Mode::Move: {
            QRect moved = view_->selection_;
            moved.moveTopLeft(pixel - grip_);
            const QRect img = view_->image_.rect();
            // The upper bounds are not negative as long as the selection is no larger than the
            // image, which setSelection and spanned see to.
            moved.moveLeft(qBound(0, moved.left(), img.width() - moved.width()));
            moved.moveTop(qBound(0, moved.top(), img.height() - moved.height()));
            view_->selection_ = moved;
            break;
        }
        // Mouse tracking is on, so moves arrive without a pressed button as well.
        case Mode::None: return;
        }
        view_->canvas_->update();
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        mode_ = Mode::None;
        // Drags write selection_ without starting the timer, so it is started here.
        if (view_->hasSelection())
            view_->ants_->start();
    }

private:
    enum class Mode { None, Draw, Move, Size };
    PhotoView* view_;
    Mode mode_ = Mode::None;
    QPoint anchor_;
    QPoint grip_;
};

// ---------------------------------------------------------------- view

PhotoView::PhotoView(QWidget* parent) : QScrollArea(parent), canvas_(new PhotoCanvas(this)), ants_(new QTimer(this))
{
    setWidget(canvas_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    ants_->setInterval(150);
    connect(ants_, &QTimer::timeout, this, [this] {
        if (!hasSelection()) {
            ants_->stop();
            return;
        }
        dashOffset_ = (dashOffset_ + 1) % 8;
        canvas_->update();
    });
    resizeCanvas();
}

void PhotoView::setImage(const QImage& image)
{
    image_ = image;
    // The old selection refers to pixels of the old image, so it goes; the zoom is kept.
    clearSelection();
    resizeCanvas();
}

void PhotoView::setZoom(int percent)
{
    zoom_ = qBound(kMinZoom, percent, kMaxZoom);
    resizeCanvas();
}

void PhotoView::fit()
{
    if (image_.isNull())
        return;
    const QSize room = viewport()->size();
    const double scale = qMin(double(room.width()) / image_.width(), double(room.height()) / image_.height());
    // Rounded down so that the image does not outgrow the view: 1200 by 1000 in a room of 300 by
    // 400 gives 25 percent. setZoom still holds the result to its limits.
    setZoom(int(std::floor(scale * 100)));
}

void PhotoView::setSelection(const QRect& rect)
{
    const QRect img = image_.rect();
    QRect r = rect.normalized();
    if (img.isEmpty() || r.isEmpty()) {
        clearSelection();
        return;
    }
    const int x = qBound(0, r.x(), img.width() - 1);
    const int y = qBound(0, r.y(), img.height() - 1);
    int w = qMin(r.width(), img.width() - x);
    int h = HeightFor(w);
    // Near the lower edge the height decides instead. In an image of 100 by 100, a width of 80 at
    // (50, 50) is cut to 50, which needs a height of 67; only 50 are left, so the result is 37 by
    // 49.
    if (h > img.height() - y) {
        w = WidthFor(img.height() - y);
        h = HeightFor(w);
    }
    selection_ = w > 0 && h > 0 ? QRect(x, y, w, h) : QRect();
    if (hasSelection())
        ants_->start();
    canvas_->update();
}

void PhotoView::clearSelection()
{
    selection_ = QRect();
    ants_->stop();
    canvas_->update();
}

QRect PhotoView::spanned(const QPoint& anchor, const QPoint& to) const
{
    const QRect img = image_.rect();
    const int dx = to.x() - anchor.x();
    const int dy = to.y() - anchor.y();
    const bool right = dx >= 0;
    const bool down = dy >= 0;
    // The larger pull decides: 30 across and 80 down gives a width of 60, as the height of 80 asks
    // for it. The room between anchor and image edge then limits both.
    int w = qMax(std::abs(dx), WidthFor(std::abs(dy)));
    const int roomX = right ? img.width() - anchor.x() : anchor.x();
    const int roomY = down ? img.height() - anchor.y() : anchor.y();
    w = qMin(w, roomX);
    int h = HeightFor(w);
    if (h > roomY) {
        w = WidthFor(roomY);
        h = HeightFor(w);
    }
    if (w <= 0 || h <= 0)
        return {};
    // For a drag to the left or upwards the anchor is the far edge, so the size is subtracted from
    // it.
    return QRect(right ? anchor.x() : anchor.x() - w, down ? anchor.y() : anchor.y() - h, w, h);
}

QPoint PhotoView::toImage(const QPoint& canvasPoint) const
{
    const QRect img = image_.rect();
    const int x = int(std::floor(canvasPoint.x() * 100.0 / zoom_));
    const int y = int(std::floor(canvasPoint.y() * 100.0 / zoom_));
    // The upper bound is one past the last pixel, so that a drag can take in the last column and
    // row.
    return {qBound(0, x, qMax(0, img.width())), qBound(0, y, qMax(0, img.height()))};
}

QRect PhotoView::toCanvas(const QRect& imageRect) const
{
    // Edges are scaled, not sizes, so rectangles that touch in the image touch on the canvas too.
    // QRect takes its second corner as the last pixel inside, hence the -1.
    const auto c = [this](int v) { return int(std::lround(v * zoom_ / 100.0)); };
    return QRect(QPoint(c(imageRect.left()), c(imageRect.top())),
                 QPoint(c(imageRect.left() + imageRect.width()) - 1, c(imageRect.top() + imageRect.height()) - 1));
}

void PhotoView::resizeCanvas()
{
    const QSize size = image_.isNull() ? QSize(1, 1) : toCanvas(image_.rect()).size();
    // At a low zoom a small image can round to no size at all; one pixel is kept.
    canvas_->resize(size.expandedTo(QSize(1, 1)));
    canvas_->update();
}

void PhotoView::wheelEvent(QWheelEvent* event)
{
    if (image_.isNull()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Qt counts 120 units for one notch of a usual mouse wheel.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    double z = zoom_;
    for (int i = 0; i < std::abs(steps); ++i)
        z = steps > 0 ? z * 1.25 : z / 1.25;
    // Rounded once after the last notch: two notches up from 100 give 156.25, so 156. The signal
    // below carries zoom_, the value after setZoom has applied its limits.
    setZoom(int(std::lround(z)));
    emit zoomedByWheel(zoom_);
    event->accept();
}

}  // namespace quorvel
