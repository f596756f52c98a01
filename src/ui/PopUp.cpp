/*
 * Shows small notice windows near the screen edge that holds the taskbar and takes them away after
 * a while or on a click. TPopUp holds the settings, the count of open notices and the cascade
 * offset; ShowPopUp creates one TfrmPopUp, which copies the settings, so later changes reach only
 * later notices. Its timers hand over to each other: tmrScroll grows the window, tmrExit waits,
 * tmrScrollDown shrinks and closes it. Closing lowers the owner's count, and at zero the next
 * notice starts the cascade afresh.
 */
#include "PopUp.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace quorvel {

namespace {

QColor fromBgr(quint32 bgr)
{
    // Red is in the lowest byte: 0xFFCC99 gives red 0x99, green 0xCC and blue 0xFF.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// One channel value of step `step` (1-based) of `steps` between two colours.
QColor gradientColor(const QColor& c1, const QColor& c2, int step, int steps)
{
    // Step 1 gives the first colour and the last step the second: from 0 to 100 in 5 steps, step 2
    // is 25. A single step returns the first colour, as the division would be by zero.
    auto channel = [&](int a, int b) {
        if (steps <= 1)
            return a;
        return a + static_cast<int>(static_cast<long long>(step - 1) * (b - a) / (steps - 1));
    };
    return QColor(channel(c1.red(), c2.red()), channel(c1.green(), c2.green()), channel(c1.blue(), c2.blue()));
}

// Windows rectangles end one past their last pixel.
int rightOf(const QRect& r)
{
    return r.x() + r.width();
}

int bottomOf(const QRect& r)
{
    return r.y() + r.height();
}

}  // namespace

// ------------------------------------------------------------------ TPopUp

TPopUp::TPopUp(QObject* parent)
    : QObject(parent), GradientColor1(fromBgr(0xFFCC99)), GradientColor2(fromBgr(0xFFFFFF))
{
    HoverFont.setUnderline(true);
    TitleFont.setBold(true);
}

TPopUp::~TPopUp()
{
    // The windows have no Qt parent, so they are deleted here. Those already closed have deleted
    // themselves, and their QPointer is null.
    for (const QPointer<TfrmPopUp>& w : windows_) {
        if (w)
            delete w.data();
    }
}

int TPopUp::GetTaskbarEdge()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return -1;
    const QRect full = screen->geometry();
    const QRect avail = screen->availableGeometry();
    // The taskbar's edge is read from the strip that the available area lacks: 0 left, 1 top, 2
    // right, 3 bottom. Bottom is also the answer when no strip is missing; -1 means that there is
    // no screen.
    if (avail.left() > full.left())
        return 0;
    if (avail.top() > full.top())
        return 1;
    if (avail.right() < full.right())
        return 2;
    return 3;
}

QRect TPopUp::WorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int TPopUp::edge() const
{
    return edgeProvider ? edgeProvider() : GetTaskbarEdge();
}

QRect TPopUp::workArea() const
{
    return workAreaProvider ? workAreaProvider() : WorkArea();
}

QList<TfrmPopUp*> TPopUp::openWindows() const
{
    QList<TfrmPopUp*> list;
    for (const QPointer<TfrmPopUp>& w : windows_) {
        if (w)
            list << w.data();
    }
    return list;
}

bool TPopUp::ShowPopUp()
{
    const int e = edge();
    // Offsets collected along one edge mean nothing on another, so the cascade starts again; the
    // zero count also resets CascadeOffset below.
    if (e != TaskbarEdge) {
        TaskbarEdge = e;
        OpenCount = 0;
    }
    const QRect work = workArea();
    // No window is made when the next place in the cascade would pass the bottom of the work area.
    // With Height 100, PopupStartY 0 and a bottom of 800, an offset of 700 still fits and 705 does
    // not. The first notice is not tested.
    if (OpenCount > 0 && TaskbarEdge >= 0 && TaskbarEdge <= 3 && CascadeOffset + Height + PopupStartY > bottomOf(work))
        return false;
    if (OpenCount == 0)
        CascadeOffset = 0;
    ++OpenCount;
    auto* w = new TfrmPopUp(this);
    // Drops the entries of windows that have closed and deleted themselves since the last call.
    windows_.removeAll(nullptr);
    windows_ << w;
    w->DisplayPopUp();
    return true;
}

// ------------------------------------------------------------------ TMouseLabel

void TMouseLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    emit OnMouseEnter();
}

void TMouseLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    emit OnMouseLeave();
}

void TMouseLabel::mousePressEvent(QMouseEvent* e)
{
    // Taken here, so that the release comes here too and not to the window as well.
    e->accept();
}

void TMouseLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // Passed on, the release would reach the window's own handler, and one click would be reported
    // twice.
    e->accept();
    emit mouseReleased(e->button());
}

// ------------------------------------------------------------------ TfrmPopUp

TfrmPopUp::TfrmPopUp(TPopUp* owner) : QWidget(nullptr), owner_(owner)
{
    setObjectName(QStringLiteral("frmPopUp"));
    // A notice never takes the focus from the window the operator works in.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // An accepted close deletes the window, so nothing may use it afterwards except through a
    // QPointer; a refused close only hides it.
    setAttribute(Qt::WA_DeleteOnClose);

    lblTitle = new TMouseLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->move(48, 8);
    lblText = new TMouseLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblText->setGeometry(9, 49, 3, 13);

    tmrExit = new QTimer(this);
    tmrExit->setSingleShot(true);
    tmrScroll = new QTimer(this);
    tmrScroll->setInterval(25);
    tmrScrollDown = new QTimer(this);
    tmrScrollDown->setInterval(25);
    connect(tmrExit, &QTimer::timeout, this, &TfrmPopUp::tmrExitTimer);
    connect(tmrScroll, &QTimer::timeout, this, &TfrmPopUp::tmrScrollTimer);
    connect(tmrScrollDown, &QTimer::timeout, this, &TfrmPopUp::tmrScrollDownTimer);

    // Another font can change the size of the text, so hovering lays the label out again instead
    // of only setting the font.
    connect(lblText, &TMouseLabel::OnMouseEnter, this, [this] {
        if (allowHyperlink_)
            LayoutText(hoverFont_);
    });
    connect(lblText, &TMouseLabel::OnMouseLeave, this, [this] {
        if (allowHyperlink_)
            LayoutText(font_);
    });
    // The left button follows the link if links are allowed and counts as a plain click otherwise.
    // The right button is a plain click in both cases, and other buttons do nothing.
    connect(lblText, &TMouseLabel::mouseReleased, this, [this](Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            clickAndClose(allowHyperlink_);
        else if (b == Qt::RightButton)
            clickAndClose(false);
    });
    connect(lblTitle, &TMouseLabel::mouseReleased, this, [this](Qt::MouseButton) { clickAndClose(false); });
}

TfrmPopUp::~TfrmPopUp() = default;

void TfrmPopUp::DisplayPopUp()
{
    TPopUp* o = owner_;
    work_ = o->workArea();
    targetWidth_ = o->Width;
    targetHeight_ = o->Height;
    url_ = o->URL;
    icon_ = o->IconBitmap;
    background_ = o->BackgroundImage;
    drawMethod_ = o->BackgroundDrawMethod;
    color1_ = o->GradientColor1;
    color2_ = o->GradientColor2;
    orientation_ = o->GradientOrientation;
    // At least one pixel per tick; with 0 the window would never reach its full size or disappear.
    scrollSpeed_ = qBound(1, o->ScrollSpeed, 50);
    allowScroll_ = o->Options & TPopUp::AllowScroll;
    allowHyperlink_ = o->Options & TPopUp::AllowHyperlink;
    font_ = o->Font;
    hoverFont_ = o->HoverFont;
    iconLeft_ = o->IconLeft;
    iconTop_ = o->IconTop;
    startX_ = o->PopupStartX;
    startY_ = o->PopupStartY;
    lblText->setAlignment(o->TextAlignment | Qt::AlignVCenter);
    lblText->setCursor(o->TextCursor);
    lblText->setText(o->Text);

    edge_ = o->edge();
    FreeOnClose = true;
    const int w = targetWidth_;
    const int h = targetHeight_;
    const int offset = o->CascadeOffset;
    QRect g(0, 0, w, h);
    // Places the full-size window in its corner. Notices pile up from the bottom, except with the
    // taskbar on top, where they go down. With a bottom of 1000, a height of 100, no start
    // distance and a PopupMarge of 5, the first top is 900 and the second 795.
    switch (edge_) {
    case 0:
        g.moveTo(work_.x() + startX_, bottomOf(work_) - startY_ - h - offset);
        break;
    case 1:
        g.moveTo(rightOf(work_) - w - startX_, work_.y() + startY_ + offset);
        break;
    case 2:
    case 3:
        g.moveTo(rightOf(work_) - w - startX_, bottomOf(work_) - startY_ - h - offset);
        break;
    default:
        break;
    }
    // This window's own offset is kept, because the owner's value moves on for the next notice
    // right below.
    StackOffset = offset;
    if ((o->Options & TPopUp::CascadePopups) && edge_ >= 0 && edge_ <= 3)
        o->CascadeOffset += h + o->PopupMarge;
    else if (!(o->Options & TPopUp::CascadePopups))
        o->CascadeOffset = 0;

    lblTitle->setFont(o->TitleFont);
    lblTitle->setText(o->Title);
    lblTitle->adjustSize();
    if (icon_.isNull())
        lblTitle->move(8, lblTitle->y());
    tmrExit->setInterval(o->StayMs);

    // Scrolling starts from a strip one pixel thick on the taskbar's side. setLeft and setTop move
    // just that side of the rectangle, so the right or bottom side stays in place.
    if (allowScroll_) {
        switch (edge_) {
        case 0: g.setWidth(1); break;
        case 1: g.setHeight(1); break;
        case 2: g.setLeft(g.left() + g.width() - 1); break;
        case 3: g.setTop(g.top() + g.height() - 1); break;
        default: break;
        }
        // The stay time begins only when the window has its full size: tmrScrollTimer starts
        // tmrExit at its last step.
        tmrScroll->start();
    } else {
        tmrExit->start();
    }
    setGeometry(g);
    show();
    LayoutText(hoverFont_);
    // The last call decides what is seen: the normal font, until the mouse enters the text.
    LayoutText(font_);
}

void TfrmPopUp::LayoutText(const QFont& font)
{
    // The text stands right of the photo; it wraps inside the window rather
    // than running past its edge.
    lblText->setFont(font);
    // Measured from the final width, since the window itself may still be one pixel wide: 300
    // leaves 170 for the text. With the width fixed, adjustSize changes only the height.
    lblText->setFixedWidth(qMax(1, targetWidth_ - 126 - 4));
    lblText->move(126, 20);
    lblText->adjustSize();
}

void TfrmPopUp::tmrScrollTimer()
{
    QRect g = geometry();
    const int s = scrollSpeed_;
    bool done = false;
    switch (edge_) {
    case 0:
        // The last step sets the exact size, as the speed need not divide the distance: from 1
        // towards 100 at 15 a tick the width reaches 91 and then 100.
        done = g.width() + s >= targetWidth_;
        g.setWidth(done ? targetWidth_ : g.width() + s);
        break;
    case 1:
        done = g.height() + s >= targetHeight_;
        g.setHeight(done ? targetHeight_ : g.height() + s);
        break;
    case 2:
        done = g.width() + s >= targetWidth_;
        if (done) {
            g.setWidth(targetWidth_);
            // Also puts the left side back to its exact place, because the steps before may have
            // left it a few pixels off.
            g.moveLeft(rightOf(work_) - startX_ - targetWidth_);
        } else {
            g.setLeft(g.left() - s);
        }
        break;
    case 3:
        done = g.height() + s >= targetHeight_;
        if (done) {
            g.setHeight(targetHeight_);
            g.moveTop(bottomOf(work_) - startY_ - targetHeight_ - StackOffset);
        } else {
            g.setTop(g.top() - s);
        }
        break;
    default:
        return;
    }
    setGeometry(g);
    if (done) {
        tmrScroll->stop();
        tmrExit->start();
    }
}

void TfrmPopUp::tmrExitTimer()
{
    tmrExit->stop();
    // The window shrinks away like this even when AllowScroll is off and it appeared at full size.
    tmrScrollDown->start();
}

void TfrmPopUp::tmrScrollDownTimer()
{
    QRect g = geometry();
    const int s = scrollSpeed_;
    int remaining = 0;
    switch (edge_) {
    case 0:
        remaining = g.width() - s;
        g.setWidth(remaining);
        break;
    case 1:
        remaining = g.height() - s;
        g.setHeight(remaining);
        break;
    case 2:
        remaining = g.width() - s;
        g.setLeft(g.left() + s);
        break;
    case 3:
        remaining = g.height() - s;
        g.setTop(g.top() + s);
        break;
    default:
        return;
    }
    // Tested before the geometry is set, so a rectangle without size is never applied: 100 at 15 a
    // tick goes down to 10, and the next step closes the window.
    if (remaining <= 0) {
        tmrScrollDown->stop();
        close();
        return;
    }
    setGeometry(g);
}

void TfrmPopUp::clickAndClose(bool url)
{
    // While the signal runs, a handler that closes the notice only hides it, so this object is
    // still there for the lines below. The flag must be true again before the final close, or the
    // window would stay hidden and counted.
    FreeOnClose = false;
    if (owner_) {
        if (url)
            emit owner_->OnURLClick(this, url_);
        else
            emit owner_->OnClick(owner_.data());
    }
    FreeOnClose = true;
    close();
}

void TfrmPopUp::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    clickAndClose(false);
}

void TfrmPopUp::closeEvent(QCloseEvent* e)
{
    if (!FreeOnClose) {
        hide();
        e->ignore();
        return;
    }
    // ShowPopUp may have set the count to 0 while windows were open, so it must not be lowered
    // below that.
    if (owner_ && owner_->OpenCount > 0)
        --owner_->OpenCount;
    QWidget::closeEvent(e);
}

void TfrmPopUp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is drawn for the full size even during a slide, so the picture is uncovered
    // rather than squeezed.
    const QRect area(0, 0, targetWidth_, targetHeight_);
    if (background_.isNull()) {
        if (orientation_ == TPopUp::Orientation::mbVertical) {
            const int n = area.height();
            for (int y = 0; y <= n; ++y) {
                p.setPen(gradientColor(color1_, color2_, y + 1, n + 1));
                p.drawLine(0, y, area.width(), y);
            }
        } else {
            const int n = area.width();
            for (int x = 0; x <= n; ++x) {
                p.setPen(gradientColor(color1_, color2_, x + 1, n + 1));
                p.drawLine(x, 0, x, area.height());
            }
        }
        // The strip along the top.
        p.fillRect(QRect(5, 2, qMax(0, area.width() - 10), 3), color1_.darker(140));
    } else if (drawMethod_ == TPopUp::DrawMethod::dmFit) {
        p.drawPixmap(area, background_);
    } else if (drawMethod_ == TPopUp::DrawMethod::dmTile) {
        p.drawTiledPixmap(area, background_);
    } else {
        p.drawPixmap(0, 0, background_);
    }
    if (!icon_.isNull())
        p.drawPixmap(iconLeft_, iconTop_, icon_);
    p.setPen(color1_.darker(160));
    // The frame follows the present size, unlike the background, so the outline is closed during a
    // slide too.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorvel
