#pragma once
// The staff commands that open the staff editor and the rights dialogs
// (S_AddU, S_ModifyU, S_SetPower, S_Copypower), and what lives for the whole
// run with them: the 1:N fingerprint list and its one load.

#include "CommandTable.h"
#include "DialogEnv.h"
#include "FingerReader.h"
#include "FingerTemplates.h"
#include "FrameSource.h"
#include "EnrolPrompts.h"
#include "StaffEdit.h"
#include "WindowServices.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class StaffPanel;

class StaffEditCommands : public QObject {
    Q_OBJECT

public:
    StaffEditCommands(WindowServices& w, StaffPanel& staff, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // What the editor's reader detection, prompts, clock and camera are; the
    // program's own unless set (tests set simulators here).
    void setReaderDetection(std::function<std::unique_ptr<FingerDevice>()> detect) { detect_ = std::move(detect); }
    void setPromptPlayer(std::function<std::unique_ptr<PromptPlayer>()> prompts) { prompts_ = std::move(prompts); }
    void setEnrolClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    void setCameraSource(std::function<std::unique_ptr<FrameSource>()> camera) { camera_ = std::move(camera); }

    TemplateList& templates() { return templates_; }

public slots:
    void S_AddUClick();
    void S_ModifyUClick();
    void S_SetPowerClick();
    void S_CopyPowerClick();

private:
    DialogEnv dialogEnv();
    void openEditor(std::optional<StaffRecord> record);
    // Loads the 1:N list on the operation thread; the window shows the
    // progress and its stop button ends the load.
    void loadTemplates(std::shared_ptr<TemplateEngine> engine);

    WindowServices& w_;
    StaffPanel& staff_;
    TemplateList templates_;
    std::function<std::unique_ptr<FingerDevice>()> detect_;
    std::function<std::unique_ptr<PromptPlayer>()> prompts_;
    std::function<qint64()> clock_;
    std::function<std::unique_ptr<FrameSource>()> camera_;
};

}  // namespace quorvel
