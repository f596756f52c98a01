/*
 * Builds the door-time dialog and moves one entry at a time between its controls, the file and the
 * batch hooks. Choosing a number loads that entry into the controls. An apply click takes a
 * snapshot of them, locks the dialog and passes the snapshot to a hook together with a completion
 * callback. That callback unlocks the dialog and writes the same snapshot to the file. While
 * running_ is set, the dialog refuses to close.
 */
#include "FrmSetGroup.h"

#include "LanguageUi.h"
#include "MachineInfoFile.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Both ends are included, so numbers(1, 3) gives "1", "2", "3"; a from above to gives an empty
// list.
QStringList numbers(int from, int to)
{
    QStringList out;
    for (int n = from; n <= to; ++n)
        out << QString::number(n);
    return out;
}

}  // namespace

TFrmSetGroup::TFrmSetGroup(Hooks hooks, const QString& filePath, Prompter* prompter, const Language& lang,
                           const TFontSet& font, QString infoCaption, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)), file_(filePath), prompter_(prompter), lang_(lang), font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmSetGroup"));
    setWindowTitle(QStringLiteral("设置开门时间段/组"));
    // Returns the widget with its own type, so creating, naming and storing it fit in one
    // expression.
    auto named = [](auto* w, const QString& name) {
        w->setObjectName(name);
        return w;
    };
    auto combo = [&](QWidget* parent, const QString& name, const QStringList& items) {
        auto* c = named(new QComboBox(parent), name);
        c->addItems(items);
        c->setMaxVisibleItems(c->count() > 16 ? 32 : 16);
        // addItems on an empty combo box selects its first entry. Clearing that leaves no number
        // chosen, so the first pick, even of the top entry, counts as a change and loads its data.
        c->setCurrentIndex(-1);
        return c;
    };

    gbSect = named(new QGroupBox(QStringLiteral("开门时间段设置"), this), QStringLiteral("gbSect"));
    Label11 = named(new QLabel(QStringLiteral("时间段编号："), gbSect), QStringLiteral("Label11"));
    cbbSect = combo(gbSect, QStringLiteral("cbbSect"), numbers(1, kDoorSections));
    Label11->setBuddy(cbbSect);
    S_ApplySect = named(new QPushButton(QStringLiteral("设置"), gbSect), QStringLiteral("S_ApplySect"));
    auto* sect = new QGridLayout(gbSect);
    sect->addWidget(Label11, 0, 0);
    sect->addWidget(cbbSect, 0, 1);
    sect->addWidget(S_ApplySect, 0, 2);
    const char* days[] = {"星期一起止时间：", "星期二起止时间：", "星期三起止时间：", "星期四起止时间：",
                          "星期五起止时间：", "星期六起止时间：", "星期日起止时间："};
    for (int d = 0; d < 7; ++d) {
        auto* label = named(new QLabel(QString::fromUtf8(days[d]), gbSect), QStringLiteral("Label%1").arg(12 + d));
        sect->addWidget(label, 1 + d, 0);
        for (int end = 0; end < 2; ++end) {
            // Start and end alternate within a day: Wednesday's end has d = 2 and end = 1, giving
            // index 5 and the name DateTimePicker6. The order must match the times array that
            // section() fills.
            const int i = 2 * d + end;
            auto* picker = named(new QTimeEdit(QTime(0, 0), gbSect), QStringLiteral("DateTimePicker%1").arg(i + 1));
            picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            TimePickers[static_cast<size_t>(i)] = picker;
            sect->addWidget(picker, 1 + d, 1 + end);
        }
    }

    gbGroup = named(new QGroupBox(QStringLiteral("组设置"), this), QStringLiteral("gbGroup"));
    Label01 = named(new QLabel(QStringLiteral("组编号："), gbGroup), QStringLiteral("Label01"));
    cbbGroup = combo(gbGroup, QStringLiteral("cbbGroup"), numbers(kFirstDoorGroup, kLastDoorGroup));
    Label01->setBuddy(cbbGroup);
    S_ApplyGrp = named(new QPushButton(QStringLiteral("设置"), gbGroup), QStringLiteral("S_ApplyGrp"));
    auto* grp = new QGridLayout(gbGroup);
    grp->addWidget(Label01, 0, 0);
    grp->addWidget(cbbGroup, 0, 1);
    grp->addWidget(S_ApplyGrp, 0, 2);
    for (int k = 0; k < 4; ++k) {
        auto* label = named(new QLabel(QStringLiteral("时间段%1：").arg(k + 1), gbGroup), QStringLiteral("Label0%1").arg(k + 2));
        // The blank first entry makes the list index equal the section number, with 0 for no
        // section. group() and LoadDoorGroup() use the index directly and depend on this.
        QComboBox* place = combo(gbGroup, QStringLiteral("cbbGroup%1").arg(k + 1), QStringList{QString()} + numbers(1, kDoorSections));
        // Overrides the taller popup that combo() picks for lists of more than 16 entries.
        place->setMaxVisibleItems(16);
        label->setBuddy(place);
        cbbGroups[static_cast<size_t>(k)] = place;
        // Two label and list pairs per row: k = 3 lands in row 2, columns 2 and 3.
        grp->addWidget(label, 1 + k / 2, 2 * (k % 2));
        grp->addWidget(place, 1 + k / 2, 2 * (k % 2) + 1);
    }
    S_Exit = named(new QPushButton(QStringLiteral("退出"), this), QStringLiteral("S_Exit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_Exit);
    auto* column = new QVBoxLayout(this);
    column->addWidget(gbSect);
    column->addWidget(gbGroup);
    column->addLayout(buttons);
    resize(393, 429);

    // Connected after the lists are filled and cleared, so building them triggers no load.
    connect(cbbSect, &QComboBox::currentIndexChanged, this, &TFrmSetGroup::cbbSectChange);
    connect(cbbGroup, &QComboBox::currentIndexChanged, this, &TFrmSetGroup::cbbGroupChange);
    connect(S_ApplySect, &QPushButton::clicked, this, &TFrmSetGroup::S_ApplySectClick);
    connect(S_ApplyGrp, &QPushButton::clicked, this, &TFrmSetGroup::S_ApplyGrpClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetGroup::reject);
    FormShow();
}

void TFrmSetGroup::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
}

DoorSection TFrmSetGroup::section() const
{
    DoorSection s;
    // Gives 0 when no section is chosen; S_ApplySectClick() checks for a selection before it calls
    // this.
    s.number = cbbSect->currentIndex() + 1;
    for (size_t i = 0; i < TimePickers.size(); ++i)
        s.times[i] = TimePickers[i]->time();
    return s;
}

DoorGroup TFrmSetGroup::group() const
{
    DoorGroup g;
    // The list starts at kFirstDoorGroup, so index 0 stands for that group, not for group 1.
    g.number = cbbGroup->currentIndex() + kFirstDoorGroup;
    // A list without a selection counts as no section.
    for (size_t k = 0; k < cbbGroups.size(); ++k)
        g.sections[k] = qMax(0, cbbGroups[k]->currentIndex());
    return g;
}

void TFrmSetGroup::cbbSectChange()
{
    // The signal also fires with -1 when the selection is cleared; there is no entry to load then.
    // Index 4 loads section 5.
    if (cbbSect->currentIndex() >= 0)
        LoadDoorSection(cbbSect->currentIndex() + 1);
}

void TFrmSetGroup::cbbGroupChange()
{
    if (cbbGroup->currentIndex() >= 0)
        LoadDoorGroup(cbbGroup->currentIndex() + kFirstDoorGroup);
}

void TFrmSetGroup::LoadDoorSection(int n)
{
    // The quorvel:: qualifier is required: the member of the same name hides the free function
    // that reads the file.
    const auto times = quorvel::LoadDoorSection(file_, n);
    // A stored text that is no time leaves its picker as it was.
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i])
            TimePickers[i]->setTime(*times[i]);
    }
}

bool TFrmSetGroup::SaveDoorSection(const DoorSection& s)
{
    if (quorvel::SaveDoorSection(file_, s))
        return true;
    prompter_->error(this, infoCaption_, MachineInfoWriteError(file_));
    return false;
}

void TFrmSetGroup::LoadDoorGroup(int n)
{
    // Each value serves directly as a list index: 3 selects section 3 and 0 selects the blank
    // entry.
    const auto places = quorvel::LoadDoorGroup(file_, n);
    for (size_t k = 0; k < places.size(); ++k)
        cbbGroups[k]->setCurrentIndex(places[k]);
}

bool TFrmSetGroup::SaveDoorGroup(const DoorGroup& g)
{
    if (quorvel::SaveDoorGroup(file_, g))
        return true;
    prompter_->error(this, infoCaption_, MachineInfoWriteError(file_));
    return false;
}

// Must be paired with end(), or the dialog stays disabled and cannot be closed.
void TFrmSetGroup::begin()
{
    running_ = true;
    setEnabled(false);
}

void TFrmSetGroup::end()
{
    running_ = false;
    setEnabled(true);
}

void TFrmSetGroup::S_ApplySectClick()
{
    if (cbbSect->currentIndex() < 0)
        return;
    // Sent and saved as it stands now; the dialog cannot change while the batch runs.
    const DoorSection s = section();
    // Locks before the hook is called, because a hook may run the callback before it returns;
    // locking afterwards would undo that unlock.
    begin();
    // The batch may outlive the dialog. The guarded pointer turns null when the dialog is
    // destroyed, and the callback then does nothing, so the entry is not saved either.
    QPointer<TFrmSetGroup> self(this);
    auto done = [self, s] {
        if (!self)
            return;
        // Unlocks before saving, so a write error message appears over a usable dialog.
        self->end();
        self->SaveDoorSection(s);
    };
    // An empty hook is not called, since calling an empty std::function throws. If there is no
    // hook or it returns false, the callback runs here at once, so the entry is saved even though
    // no batch started.
    if (!(hooks_.applySection && hooks_.applySection(s, done)))
        done();
}

void TFrmSetGroup::S_ApplyGrpClick()
{
    if (cbbGroup->currentIndex() < 0)
        return;
    // Captured by value below, so the group written to the file is the one handed to the hook.
    const DoorGroup g = group();
    begin();
    QPointer<TFrmSetGroup> self(this);
    auto done = [self, g] {
        if (!self)
            return;
        self->end();
        self->SaveDoorGroup(g);
    };
    if (!(hooks_.applyGroup && hooks_.applyGroup(g, done)))
        done();
}

// Reached from the exit button and the Escape key; ignored during a run so that the callback still
// finds the dialog open.
void TFrmSetGroup::reject()
{
    if (!running_)
        QDialog::reject();
}

void TFrmSetGroup::closeEvent(QCloseEvent* event)
{
    // Disabling the widgets does not stop the window's own close button, so the request is refused
    // here.
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace quorvel
