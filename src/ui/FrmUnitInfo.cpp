/*
 * Shows one reading of a terminal in eight read-only fields, matched to the reading by index.
 * FormShow() applies the language, greys fields and starts the first reading during construction;
 * the S_Get button starts later ones through the same S_GetClick(). The reading comes back through
 * a callback, and until then the busy state of THeldDialog holds off a second request and keeps
 * the dialog open.
 */
#include "FrmUnitInfo.h"

#include "LanguageUi.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Zero-based indexes into Labels and Edits, so each is one below the number in the object name.
constexpr int kFingerprintField = 1;  // Edit2
constexpr int kCardField = 3;         // Edit4

}  // namespace

// hooks.read is called before the constructor returns, so it has to be usable by then. prompter
// must not be null, as S_GetClick() uses it without a test; it and lang have to outlive the
// dialog.
TFrmUnitInfo::TFrmUnitInfo(Hooks hooks, bool face, int family, Prompter* prompter, const Language& lang,
                           const TFontSet& font, QString infoCaption, QWidget* parent)
    : THeldDialog(parent), hooks_(std::move(hooks)), face_(face), family_(family), prompter_(prompter), lang_(lang),
      font_(font), infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmUnitInfo"));
    setWindowTitle(QStringLiteral("终端信息"));
    setModal(true);

    GroupBox1 = new QGroupBox(QStringLiteral("终端信息"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    static const char* const captions[UnitInfoReading::kFields] = {"员工数：",   "指纹数：",   "密码数：",
                                                                   "卡数：",     "新记录数：", "总记录数：",
                                                                   "固件版本：", "设备序列号："};
    auto* fields = new QGridLayout(GroupBox1);
    for (int i = 0; i < UnitInfoReading::kFields; ++i) {
        auto* label = new QLabel(QString::fromUtf8(captions[i]), GroupBox1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit(GroupBox1);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setReadOnly(true);
        label->setBuddy(edit);
        fields->addWidget(label, i, 0);
        fields->addWidget(edit, i, 1);
        Labels[static_cast<std::size_t>(i)] = label;
        Edits[static_cast<std::size_t>(i)] = edit;
    }

    S_Get = new QPushButton(QStringLiteral("获取(&O)"), this);
    S_Get->setObjectName(QStringLiteral("S_Get"));
    S_Exit = new QPushButton(QStringLiteral("取消(&C)"), this);
    S_Exit->setObjectName(QStringLiteral("S_Exit"));
    connect(S_Get, &QPushButton::clicked, this, &TFrmUnitInfo::S_GetClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmUnitInfo::S_ExitClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(S_Get);
    buttons->addWidget(S_Exit);
    auto* top = new QVBoxLayout(this);
    top->addWidget(GroupBox1);
    top->addLayout(buttons);
    setFixedSize(357, 273);

    FormShow();
}

void TFrmUnitInfo::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    AdaptInfoFields();
    // Comes last: it clears the edits and, through setBusy(), reaches enableControls(), which
    // needs S_Get to exist.
    S_GetClick();
}

// Disables fields and never enables them again, which suffices because face_ and family_ stay the
// same after construction. A face terminal loses both fields whatever its family; otherwise family
// 13 greys Edit4, family 4 greys Edit2, and a family not listed keeps both.
void TFrmUnitInfo::AdaptInfoFields()
{
    auto disable = [this](int field) {
        Labels[static_cast<std::size_t>(field)]->setEnabled(false);
        Edits[static_cast<std::size_t>(field)]->setEnabled(false);
    };
    if (face_) {
        disable(kFingerprintField);
        disable(kCardField);
        return;
    }
    // Shown greyed only: a greyed field is still filled by the counts.
    switch (family_) {
    case 0:
    case 1:
    case 13: disable(kCardField); break;
    case 4:
    case 7: disable(kFingerprintField); break;
    default: break;
    }
}

void TFrmUnitInfo::enableControls(bool enabled)
{
    // S_Exit stays enabled; while a reading runs, the inherited reject() ignores it.
    S_Get->setEnabled(enabled);
}

void TFrmUnitInfo::S_GetClick()
{
    if (busy())
        return;
    setBusy(true);
    // Emptied at once, so values of an earlier reading do not stand there while the new one runs.
    for (QLineEdit* e : Edits)
        e->clear();
    const QString failed = lang_.message(QStringLiteral("Msg139"), QStringLiteral("获取终端信息失败！"));
    if (!hooks_.read) {
        // Busy ends before the message appears, so the dialog can be closed again afterwards.
        setBusy(false);
        prompter_->info(this, infoCaption_, failed);
        return;
    }
    // Guards the callback against a dialog destroyed before the reading ends.
    QPointer<TFrmUnitInfo> self(this);
    hooks_.read([self, failed](const UnitInfoReading& r) {
        if (!self)
            return;
        for (int i = 0; i < UnitInfoReading::kFields; ++i)
            self->Edits[static_cast<std::size_t>(i)]->setText(r.fields[static_cast<std::size_t>(i)]);
        self->setBusy(false);
        // Gives one message per failed read, so failures = 3 leads to three. self is tested on
        // each turn because the dialog, no longer busy, may be gone after a message.
        for (int i = 0; i < r.failures && self; ++i)
            self->prompter_->info(self, self->infoCaption_, failed);
    });
}

void TFrmUnitInfo::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
