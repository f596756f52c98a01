/*
 * Builds the GPRS form, fills it from the settings block that the read hook delivers and packs the
 * fields into a new block for the write hook. Both hooks answer through callbacks, and the busy
 * state set before the call and cleared in the answer keeps a second exchange from starting. The
 * block's version has no field of its own: fill() leaves it behind as the length limit of the APN
 * edit, and takeBlock() reads it back from there. Texts are converted with the same code page in
 * both directions.
 */
#include "FrmGPRS.h"

#include "CodePage.h"
#include "LanguageUi.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Length limits by block version: the names ending in 1 belong to version 1, those ending in 2 to
// version 2. kApn1 and kApn2 must stay different, because takeBlock() tells the versions apart by
// them.
constexpr int kApn1 = 16;
constexpr int kApn2 = 32;
constexpr int kCredential1 = 40;
constexpr int kCredential2 = 18;

}  // namespace

TFrmGPRS::TFrmGPRS(Hooks hooks, const Language& lang, const TFontSet& font, QWidget* parent, int ansiCodePage)
    : THeldDialog(parent), hooks_(std::move(hooks)), lang_(lang), font_(font), codePage_(ansiCodePage)
{
    setObjectName(QStringLiteral("FrmGPRS"));
    setWindowTitle(QStringLiteral("GPRS"));
    setModal(true);

    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    const auto spin = [this, &named](int min, int max, int value, const char* name) {
        auto* s = named(new TSpinEdit(min, max, this), name);
        s->setNumber(value);
        return s;
    };
    LGGSN = named(new QLabel(QStringLiteral("APN"), this), "LGGSN");
    GPRSName = named(new QLineEdit(this), "GPRSName");
    GPRSName->setMaxLength(kApn1);
    LsIP = named(new QLabel(QStringLiteral("Server IP"), this), "LsIP");
    SEsIP01 = spin(0, 255, 192, "SEsIP01");
    SEsIP02 = spin(0, 255, 168, "SEsIP02");
    SEsIP03 = spin(0, 255, 0, "SEsIP03");
    SEsIP04 = spin(0, 255, 10, "SEsIP04");
    LPort = named(new QLabel(QStringLiteral("Port"), this), "LPort");
    SEIPPort = spin(1025, 65535, 5010, "SEIPPort");
    LIP = named(new QLabel(QStringLiteral("IP"), this), "LIP");
    SEIP01 = spin(0, 255, 192, "SEIP01");
    SEIP02 = spin(0, 255, 168, "SEIP02");
    SEIP03 = spin(0, 255, 0, "SEIP03");
    SEIP04 = spin(0, 255, 10, "SEIP04");
    LUN = named(new QLabel(QStringLiteral("UserName"), this), "LUN");
    EUserName = named(new QLineEdit(this), "EUserName");
    EUserName->setMaxLength(kCredential1);
    LPW = named(new QLabel(QStringLiteral("Password"), this), "LPW");
    EPassword = named(new QLineEdit(this), "EPassword");
    EPassword->setMaxLength(kCredential1);
    EPassword->setEchoMode(QLineEdit::Password);
    TBEnabled = named(new QCheckBox(QStringLiteral("Enabled"), this), "TBEnabled");
    BOK = named(new QPushButton(QStringLiteral("Set"), this), "BOK");
    BOK->setDefault(true);
    BCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "BCancel");
    connect(BOK, &QPushButton::clicked, this, &TFrmGPRS::BOKClick);
    connect(BCancel, &QPushButton::clicked, this, &TFrmGPRS::BCancelClick);

    auto* grid = new QGridLayout;
    const auto four = [](TSpinEdit* a, TSpinEdit* b, TSpinEdit* c, TSpinEdit* d) {
        auto* line = new QHBoxLayout;
        for (TSpinEdit* s : {a, b, c, d})
            line->addWidget(s);
        return line;
    };
    grid->addWidget(LGGSN, 0, 0);
    grid->addWidget(GPRSName, 0, 1);
    grid->addWidget(LsIP, 1, 0);
    grid->addLayout(four(SEsIP01, SEsIP02, SEsIP03, SEsIP04), 1, 1);
    grid->addWidget(LPort, 2, 0);
    grid->addWidget(SEIPPort, 2, 1);
    grid->addWidget(LIP, 3, 0);
    grid->addLayout(four(SEIP01, SEIP02, SEIP03, SEIP04), 3, 1);
    grid->addWidget(LUN, 4, 0);
    grid->addWidget(EUserName, 4, 1);
    grid->addWidget(LPW, 5, 0);
    grid->addWidget(EPassword, 5, 1);
    grid->addWidget(TBEnabled, 6, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);
    ApplyLanguageToForm(this, lang_, font_);
    // The read's end comes back through the event loop, so a read that fails
    // closes the dialog once it runs.
    FormShow();
}

void TFrmGPRS::FormShow()
{
    // Without a read hook the form keeps its starting values. The busy test covers a running write
    // as well as a running read.
    if (!hooks_.read || busy())
        return;
    setBusy(true);
    // The answer may come after the dialog was destroyed. The guarded pointer is null by then, so
    // the answer is dropped.
    QPointer<TFrmGPRS> self(this);
    hooks_.read([self](bool ok, const GprsSettingsBlock& b) {
        if (!self)
            return;
        self->setBusy(false);
        if (!ok) {
            self->reject();
            return;
        }
        self->fill(b);
    });
}

void TFrmGPRS::fill(const GprsSettingsBlock& b)
{
    // Every version other than 2 is handled as version 1. The limits are set before the texts
    // because QLineEdit cuts a text to its limit: a 20-character APN put in under the limit of 16
    // would lose its last four characters.
    const bool second = b.version() == 2;
    GPRSName->setMaxLength(second ? kApn2 : kApn1);
    EUserName->setMaxLength(second ? kCredential2 : kCredential1);
    EPassword->setMaxLength(second ? kCredential2 : kCredential1);
    const unsigned cp = unsigned(codePage_ > 0 ? codePage_ : AnsiCodePage());
    GPRSName->setText(AnsiToWideCP(cp, b.text(GprsSettingsBlock::Apn)));
    TSpinEdit* server[] = {SEsIP01, SEsIP02, SEsIP03, SEsIP04};
    TSpinEdit* own[] = {SEIP01, SEIP02, SEIP03, SEIP04};
    for (int i = 0; i < 4; ++i) {
        // char may be signed, so an address byte of 192 could read as -64; the cast to quint8
        // gives 192 again.
        server[i]->setNumber(quint8(b.bytes[GprsSettingsBlock::ServerIp + i]));
        own[i]->setNumber(quint8(b.bytes[GprsSettingsBlock::OwnIp + i]));
    }
    // The port lies high byte first: 5010 is stored as 0x13 and 0x92, and 19 * 256 + 146 gives
    // 5010 again.
    SEIPPort->setNumber((quint8(b.bytes[GprsSettingsBlock::ServerPort]) << 8) |
                        quint8(b.bytes[GprsSettingsBlock::ServerPort + 1]));
    EUserName->setText(AnsiToWideCP(cp, b.text(GprsSettingsBlock::UserName)));
    EPassword->setText(AnsiToWideCP(cp, b.text(GprsSettingsBlock::Password)));
    TBEnabled->setChecked(b.bytes[GprsSettingsBlock::Enabled] != 0);
}

GprsSettingsBlock TFrmGPRS::takeBlock() const
{
    // The block starts new, so nothing of the block that was read survives except what the fields
    // and the APN limit hold.
    GprsSettingsBlock b;
    const unsigned cp = unsigned(codePage_ > 0 ? codePage_ : AnsiCodePage());
    // A limit of 16 gives version 1, a limit of 32 version 2. Before a successful read the limit
    // is still 16, so the form then counts as version 1.
    b.bytes[GprsSettingsBlock::Version] = static_cast<char>(GPRSName->maxLength() == kApn1 ? 1 : 2);
    b.setText(GprsSettingsBlock::Apn, WideToAnsiCP(cp, GPRSName->text()));
    // A field without a number is sent as its minimum: 0 for an address part, 1025 for the port.
    const auto value = [](const TSpinEdit* s) { return s->number().value_or(s->minimum()); };
    const TSpinEdit* server[] = {SEsIP01, SEsIP02, SEsIP03, SEsIP04};
    const TSpinEdit* own[] = {SEIP01, SEIP02, SEIP03, SEIP04};
    for (int i = 0; i < 4; ++i) {
        b.bytes[GprsSettingsBlock::ServerIp + i] = static_cast<char>(value(server[i]));
        b.bytes[GprsSettingsBlock::OwnIp + i] = static_cast<char>(value(own[i]));
    }
    const int port = value(SEIPPort);
    b.bytes[GprsSettingsBlock::ServerPort] = static_cast<char>(port >> 8);
    b.bytes[GprsSettingsBlock::ServerPort + 1] = static_cast<char>(port & 0xFF);
    b.setText(GprsSettingsBlock::UserName, WideToAnsiCP(cp, EUserName->text()));
    b.setText(GprsSettingsBlock::Password, WideToAnsiCP(cp, EPassword->text()));
    b.bytes[GprsSettingsBlock::Enabled] = static_cast<char>(TBEnabled->isChecked() ? 1 : 0);
    // Written as 0xFF each time, whatever the terminal reported there.
    b.bytes[GprsSettingsBlock::Further] = static_cast<char>(0xFF);
    return b;
}

void TFrmGPRS::enableControls(bool enabled)
{
    // The search goes through nested children too, so the inner parts of compound widgets are
    // switched as well. Cancel is left until last and then follows the same value.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w != BCancel)
            w->setEnabled(enabled);
    }
    BCancel->setEnabled(enabled);
}

void TFrmGPRS::BOKClick()
{
    if (busy() || !hooks_.write)
        return;
    setBusy(true);
    QPointer<TFrmGPRS> self(this);
    // The block is taken before the write begins, so it holds the fields as they were at the
    // click. The outcome is not passed on: the dialog ends with the same result code as after
    // Cancel.
    hooks_.write(takeBlock(), [self](bool) {
        if (!self)
            return;
        self->setBusy(false);
        self->reject();
    });
}

void TFrmGPRS::BCancelClick()
{
    reject();
}

}  // namespace quorvel
