/*
 * Moves a fixed list of staff to the department picked in a tree. The constructor loads the
 * departments and fills the tree; S_OKClick passes the ids and the chosen department to MoveStaff,
 * and moved_ tells the caller whether that succeeded.
 */
#include "FrmSdept.h"

#include "DeptTreeView.h"
#include "LanguageUi.h"
#include "Staff.h"
#include "WindowServices.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace quorvel {

TFrmSdept::TFrmSdept(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter, QStringList userids,
                     QWidget* parent)
    : QDialog(parent), dm_(dm), lang_(lang), prompter_(prompter), userids_(std::move(userids))
{
    setObjectName(QStringLiteral("FrmSdept"));
    setWindowTitle(QStringLiteral("员工调动"));
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("请选择要调动到的部门："), this);
    label->setObjectName(QStringLiteral("Label1"));
    cxTreeView1 = new QTreeWidget(this);
    cxTreeView1->setObjectName(QStringLiteral("cxTreeView1"));
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("S_OK"));
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("S_Exit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addWidget(label);
    column->addWidget(cxTreeView1, 1);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFrmSdept::S_OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const DeptLoad load =
        LoadDepartments(dm_.database(), lang_.resource(QStringLiteral("DeptName"), QStringLiteral("总公司")));
    // If loading fails the tree stays empty, so nothing can be selected and OK has no effect.
    if (load.ok)
        FillDeptTree(cxTreeView1, load.tree);
    ApplyLanguageToForm(this, lang, font);
}

void TFrmSdept::S_OKClick()
{
    const QList<QTreeWidgetItem*> chosen = cxTreeView1->selectedItems();
    if (chosen.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // The callback lets the window process events during the move, so it keeps repainting.
    const bool ok = MoveStaff(dm_.database(), userids_, DeptIdOf(chosen.first()), &error,
                              [] { QCoreApplication::processEvents(); });
    // Runs on success and failure alike, before any message appears; otherwise the wait cursor
    // would stay over the prompt.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // After a failure the dialog stays open with its selection, and moved_ remains false.
        prompter_->error(this, lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示")),
                         DatabaseFailureText(dm_, lang_, error));
        return;
    }
    // Set before accept(), so it is already true for anything that reacts to the dialog closing.
    moved_ = true;
    accept();
}

}  // namespace quorvel
