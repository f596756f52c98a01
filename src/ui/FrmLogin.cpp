/*
 * Guards the program start with a password dialog. AdminLogin skips the dialog when no password is
 * set; otherwise it runs it modally with a checker bound to the stored password and returns
 * whether an entry passed. Each entry goes through SP_OKClick, by button or by Enter, which either
 * accepts the dialog or counts a wrong try and rejects it on the third. The frameless window has
 * no caption bar, so an event filter on the header lets the user drag it.
 */
#include "FrmLogin.h"

#include "ColorScheme.h"
#include "LanguageUi.h"
#include "Passwords.h"
#include "TextFormat.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvel {

namespace {

constexpr int kTriesAllowed = 3;
constexpr int kHeaderDragHeight = 30;

// The header strip stands in for the scheme's header picture.
QString headerStyle(const QString& scheme)
{
    // Goes by the name of the scheme that was found, not by the argument; a name other than Black
    // or Silver gets the blue strip.
    const QString name = SchemeByName(scheme).name;
    const char* colour = name == QLatin1String("Black")    ? "#3a3a3a"
                         : name == QLatin1String("Silver") ? "#c8ccd2"
                                                           : "#3d6fb4";
    return QStringLiteral("background-color: %1;").arg(QLatin1String(colour));
}

}  // namespace

// The language is kept by reference and the prompter as a bare pointer, so both must outlive the
// dialog.
TFrmLogin::TFrmLogin(Checker check, Prompter* prompter, const Language& lang, const TFontSet& font,
                     QString infoCaption, QString scheme, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      check_(std::move(check)),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption)),
      scheme_(std::move(scheme))
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("系统登录..."));
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(48);
    Label2 = new QLabel(QStringLiteral("系统登录"), Image1);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto* header = new QHBoxLayout(Image1);
    header->addWidget(Label2, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    Label1 = new QLabel(QStringLiteral("管理密码："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    U_Pass = new QLineEdit(this);
    U_Pass->setObjectName(QStringLiteral("U_Pass"));
    U_Pass->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(U_Pass);

    SP_OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    SP_OK->setObjectName(QStringLiteral("SP_OK"));
    SP_Exit = new QPushButton(QStringLiteral("取消(&C)"), this);
    SP_Exit->setObjectName(QStringLiteral("SP_Exit"));
    // Enter and Esc are the form's own keys, not a default button's.
    for (QPushButton* b : {SP_OK, SP_Exit}) {
        // QDialog would otherwise make a push button the default one and let Enter click it,
        // besides the handling in keyPressEvent.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(SP_OK, &QPushButton::clicked, this, &TFrmLogin::SP_OKClick);
    connect(SP_Exit, &QPushButton::clicked, this, &TFrmLogin::SP_ExitClick);

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(U_Pass, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SP_OK);
    buttons->addWidget(SP_Exit);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->addLayout(fields);
    body->addLayout(buttons);
    auto* top = new QVBoxLayout(this);
    // No margins here, so the header strip reaches the window's edges; the body layout brings its
    // own.
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Image1);
    top->addLayout(body);

    Image1->installEventFilter(this);
    Label2->installEventFilter(this);
}

TFrmLogin::~TFrmLogin()
{
    // Covers the ways out that leave text in the field, such as a cancel or the third wrong try.
    // The field still exists here, as child widgets are deleted later, by the base class.
    U_Pass->clear();
}

void TFrmLogin::showEvent(QShowEvent* event)
{
    // Show events can come again, for instance after the window was hidden, but the texts and
    // colours are set up only the first time.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFrmLogin::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    const QColor text = SchemeByName(scheme_).text;
    const QString colour = QStringLiteral("color: %1;").arg(text.name());
    Label1->setStyleSheet(colour);
    Label2->setStyleSheet(colour);
    // This sheet has no selector, so its background also applies to Label2, which lies inside
    // Image1.
    Image1->setStyleSheet(headerStyle(scheme_));
    U_Pass->setFocus();
}

void TFrmLogin::SP_OKClick()
{
    const QString entered = U_Pass->text();
    // An empty checker counts as a wrong entry, never as a pass.
    if (check_ && check_(entered)) {
        Passed = true;
        U_Pass->clear();
        accept();
        return;
    }
    ++Tries;
    // Tries is already raised here: the first wrong entry gives 1 and reports 3 - 1 = 2 chances
    // left, the second reports 1, and the third gives 3 % 3 = 0 and falls through to the final
    // message and reject.
    if (Tries % kTriesAllowed != 0) {
        const QString pattern = lang_.resource(
            QStringLiteral("ErrorPwd"), QStringLiteral("管理员密码输入错误，还有 %d 次机会，\r\n请重新输入您的密码！"));
        prompter_->info(this, infoCaption_, FormatTextV(pattern, kTriesAllowed - Tries));
        U_Pass->setFocus();
        return;
    }
    prompter_->info(this, infoCaption_,
                    lang_.resource(QStringLiteral("AutoExitSystem"), QStringLiteral("管理员密码输入错误，系统终止运行！")));
    reject();
}

void TFrmLogin::SP_ExitClick()
{
    reject();
}

void TFrmLogin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SP_OKClick();
        return;
    case Qt::Key_Escape:
        SP_ExitClick();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Image1MouseDown and Label2MouseDown: the window has no caption bar, so the
// header moves it.
bool TFrmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == Image1 || watched == Label2)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // Positions are relative to the watched widget, so a press on Label2 counts wherever it
        // lands, while on the 48 pixel high Image1 only the top 30 rows drag: y = 29 does, y = 30
        // does not.
        const bool onHeader = watched == Label2 || (at.y() < kHeaderDragHeight && at.x() < width());
        if (mouse->button() == Qt::LeftButton && onHeader && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool AdminLogin(IniFile& settings, Prompter* prompter, const Language& lang, const TFontSet& font,
                const QString& infoCaption, const QString& scheme, QWidget* parent)
{
    AdminPassword password(settings);
    if (!password.isSet())
        return true;
    // The checker holds a reference to the local password object, which is declared first and so
    // outlives the dialog.
    TFrmLogin dialog([&password](const QString& text) { return password.check(text); }, prompter, lang, font,
                     infoCaption, scheme, parent);
    dialog.exec();
    return dialog.passed();
}

}  // namespace quorvel
