#pragma once
// The staff editor: adds staff members one after another, or edits one, in
// Userinfo (with the rights on the checked terminals for a new one). The
// device family decides which fields it offers, how long the staff number
// may be and how the verification mode is chosen. It hosts the local
// fingerprint enrolment and opens the two photo dialogs.
//
// Templates of a stored staff member are never touched by a new entry: in
// new mode a number that is taken cannot be enrolled, and closing removes
// only the files this dialog wrote for a number that was not saved.

#include "DialogEnv.h"
#include "EnrolPrompts.h"
#include "FingerEnrolment.h"
#include "FingerReader.h"
#include "FingerTemplates.h"
#include "FrameSource.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"
#include "StaffEdit.h"
#include "StaffEditRules.h"
#include "VerifyMode.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace quorvel {

// A date that may be none: a check box before the date.
class TDatePicker : public QWidget {
public:
    explicit TDatePicker(QWidget* parent = nullptr);
    bool isChecked() const;
    void setChecked(bool on);
    QDate date() const;
    void setDate(const QDate& date);
    // The date when ticked, else none.
    std::optional<QDate> value() const;

    QCheckBox* check = nullptr;
    QDateEdit* edit = nullptr;
};

class TFrmEditUser : public QDialog {
    Q_OBJECT

public:
    // What the editor is given by the window, as values and hooks.
    struct Env : DialogEnv {
        QString programDir;
        int family = 0;
        bool reverseCard = false;
        bool enable1N = false;
        // The ClientNumber of every checked terminal: a new staff member's rights.
        QStringList checkedTerminals;
        // The department chosen in the window's tree, for a new staff member.
        int treeDeptId = -1;
        // Looks for a local reader; null for none.
        std::function<std::unique_ptr<FingerDevice>()> detectReader;
        // The 1:N list of the run, whether it was loaded, and its loader.
        TemplateList* templates = nullptr;
        std::function<bool()> templatesLoaded;
        std::function<void(std::shared_ptr<TemplateEngine>)> loadTemplates;
        std::function<std::unique_ptr<PromptPlayer>()> prompts;
        std::function<qint64()> clock;  // milliseconds, for the enrolment
        std::function<std::unique_ptr<FrameSource>()> camera;
    };

    // With a record the editor edits it (EditMode 1), else it adds (EditMode 0).
    TFrmEditUser(Env env, std::optional<StaffRecord> record, QWidget* parent = nullptr);
    ~TFrmEditUser() override;

    int editMode() const { return EditMode; }
    int readerKind() const { return ReaderKind; }
    bool enrolling() const { return Enrolling; }
    // The staff numbers saved while the dialog was open.
    const QStringList& savedNumbers() const { return saved_; }
    // The photo's JPEG; empty for none.
    const QByteArray& photo() const { return photo_; }
    void setPhoto(const QByteArray& jpeg);

    // The verification-mode panel.
    void ShowStaffVerifyMode(int code);
    int GetStaffVerifyMode() const;
    bool verifyPanelShown() const;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLineEdit* L_bh = nullptr;
    QLineEdit* L_kh = nullptr;
    QLineEdit* L_xm = nullptr;
    QLineEdit* L_mm = nullptr;
    QComboBox* L_xb = nullptr;
    QComboBox* U_Dept = nullptr;
    QComboBox* L_zh = nullptr;
    QComboBox* L_yhlx = nullptr;
    QComboBox* L_bdfs = nullptr;
    QLineEdit* L_bdfs2 = nullptr;
    QFrame* Panel3 = nullptr;
    std::array<QCheckBox*, kVerifyBoxCount> VerifyBoxes{};  // CB1 .. CB10
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancel = nullptr;
    QLineEdit* L_sfzh = nullptr;
    QComboBox* L_mz = nullptr;
    QComboBox* L_gzzw = nullptr;
    QComboBox* L_xl = nullptr;
    QComboBox* L_zy = nullptr;
    QComboBox* L_zzmm = nullptr;
    TDatePicker* L_csrq = nullptr;
    TDatePicker* L_pyrq = nullptr;
    QLineEdit* L_lxdh = nullptr;
    QLineEdit* L_sj = nullptr;
    QLineEdit* L_jg = nullptr;
    QLineEdit* L_lxdz = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Img_P = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    std::array<QCheckBox*, 10> FingerBoxes{};    // CB_Finger1 .. CB_Finger10
    std::array<QPushButton*, 10> EnrollButtons{};  // S_Enroll1 .. S_Enroll10
    QLabel* L_Info = nullptr;
    QFrame* P_Finger = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Image3 = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;
    QPushButton* S_New = nullptr;

public slots:
    void S_OKClick();
    void S_ExitClick();
    void S_NewClick();
    // Finger index 0 .. 9.
    void S_EnrollClick(int finger);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    // The staff-number checks of Save, without saving.
    void SpeedButton4Click();
    void L_bdfs2Click();
    void B_OKClick();
    void B_CancelClick();
    void L_khExit();
    // Enter in the card field.
    void L_khEnter();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildBasicPage();
    QWidget* buildFingerPage();
    void buildVerifyPanel();
    void ApplyFamilyLimits();
    void seekReader();
    void applyListTexts();
    void showNew();
    void showRecord(const StaffRecord& r);
    StaffRecord recordOfForm() const;
    // The checks of Save before anything is written: number given, first
    // digit, and in new mode not taken. False with the box shown.
    bool numberAccepted();
    void info(const QString& key, const QString& text);
    QString message(const char* key, const char* text) const;
    QLabel* label(const char* name) const;
    void verifyBoxClicked(int index, bool on);
    void placePanel();
    void note(FingerEnrolment::Note n);
    void schedule(int delay);
    void enrolmentEnded();
    // Removes the template files this dialog wrote for numbers no stored staff member has.
    void dropUnsavedTemplates();
    void closeReader();

    Env env_;
    const Language& lang_;
    StaffFamilyRules rules_;
    std::optional<StaffRecord> stored_;  // the row being edited
    int EditMode = 0;
    bool ReaderOpen = false;
    bool Enrolling = false;
    int ReaderKind = FingerReader::None;
    std::unique_ptr<FingerDevice> device_;
    std::unique_ptr<PromptPlayer> prompts_;
    std::unique_ptr<FingerEnrolment> enrolment_;
    QTimer* enrolTimer_ = nullptr;
    int enrolFinger_ = -1;
    QString enrolFile_;
    QStringList written_;  // template files this dialog wrote
    QStringList saved_;
    QByteArray photo_;
    bool closed_ = false;
};

}  // namespace quorvel
