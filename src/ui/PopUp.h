#pragma once
// Small notices that slide in at the screen's corner beside the panel, stay
// briefly and slide out again; several stack away from the panel. `TPopUp`
// holds the settings, and every `ShowPopUp` makes one window that frees itself
// when it closes.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QTimer;

namespace quorvel {

class TfrmPopUp;

class TPopUp : public QObject {
    Q_OBJECT

public:
    enum class Orientation { mbHorizontal, mbVertical };
    enum class DrawMethod { dmActualSize, dmTile, dmFit };
    enum Option { AutoOpenURL = 1, SystemFont = 2, CascadePopups = 4, AllowScroll = 8, AllowHyperlink = 16 };

    explicit TPopUp(QObject* parent = nullptr);
    ~TPopUp() override;

    QString URL;
    QString Text = QStringLiteral("text");
    QString Title = QStringLiteral("title");
    QPixmap IconBitmap;
    int Width = 148;
    int Height = 121;
    int TimeOut = 10;
    int ScrollSpeed = 20;  // pixels per step, 1 to 50
    QColor GradientColor1;
    QColor GradientColor2;
    Orientation GradientOrientation = Orientation::mbVertical;
    QFont Font;
    QFont HoverFont;
    QFont TitleFont;
    Qt::CursorShape TextCursor = Qt::ArrowCursor;
    int Options = AutoOpenURL | CascadePopups | AllowScroll | AllowHyperlink;
    Qt::Alignment TextAlignment = Qt::AlignHCenter;
    DrawMethod BackgroundDrawMethod = DrawMethod::dmActualSize;
    int PopupMarge = 2;
    int PopupStartX = 0;
    int PopupStartY = 0;
    int OpenCount = 0;
    int CascadeOffset = 0;
    int TaskbarEdge = 0;
    QPixmap BackgroundImage;
    int IconLeft = 1;
    int IconTop = 5;

    // How long a notice stays at full size before it slides out.
    int StayMs = 1500;
    // The panel's edge (0 left, 1 top, 2 right, 3 bottom, -1 unknown) and the
    // screen's available area; replaceable so that tests can move the panel.
    std::function<int()> edgeProvider;
    std::function<QRect()> workAreaProvider;

    // False when the screen has no room for another notice.
    bool ShowPopUp();
    QList<TfrmPopUp*> openWindows() const;

    // The panel edge of the primary screen: the side where the available area
    // is smaller than the screen; a desktop that reports none gives the bottom.
    static int GetTaskbarEdge();
    static QRect WorkArea();

signals:
    void OnClick(QObject* sender);
    void OnURLClick(QObject* sender, const QString& url);

private:
    friend class TfrmPopUp;
    int edge() const;
    QRect workArea() const;
    QList<QPointer<TfrmPopUp>> windows_;
};

// A label that tells when the pointer comes and goes, and which button was released.
class TMouseLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void OnMouseEnter();
    void OnMouseLeave();
    void mouseReleased(Qt::MouseButton button);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class TfrmPopUp : public QWidget {
    Q_OBJECT

public:
    explicit TfrmPopUp(TPopUp* owner);
    ~TfrmPopUp() override;

    void DisplayPopUp();
    int stackOffset() const { return StackOffset; }
    TMouseLabel* textLabel() const { return lblText; }
    TMouseLabel* titleLabel() const { return lblTitle; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void tmrScrollTimer();
    void tmrExitTimer();
    void tmrScrollDownTimer();
    void LayoutText(const QFont& font);
    void clickAndClose(bool url);

    QPointer<TPopUp> owner_;
    TMouseLabel* lblText = nullptr;
    TMouseLabel* lblTitle = nullptr;
    QTimer* tmrExit = nullptr;
    QTimer* tmrScroll = nullptr;
    QTimer* tmrScrollDown = nullptr;
    int StackOffset = 0;
    bool FreeOnClose = false;
    int edge_ = -1;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    QRect work_;
    // Copies of the owner's settings at the time of showing.
    QString url_;
    QPixmap icon_;
    QPixmap background_;
    TPopUp::DrawMethod drawMethod_ = TPopUp::DrawMethod::dmActualSize;
    QColor color1_;
    QColor color2_;
    TPopUp::Orientation orientation_ = TPopUp::Orientation::mbVertical;
    int scrollSpeed_ = 20;
    bool allowScroll_ = true;
    bool allowHyperlink_ = true;
    QFont font_;
    QFont hoverFont_;
    int iconLeft_ = 1;
    int iconTop_ = 5;
    int startX_ = 0;
    int startY_ = 0;
};

}  // namespace quorvel
