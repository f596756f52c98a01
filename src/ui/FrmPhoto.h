#pragma once
// The two staff photo dialogs of the staff editor: TFrmPicture takes a
// picture file (or the editor's current photo), TFrmPhoto a camera snapshot.
// In both the operator zooms, selects an area of the photo's proportions,
// cuts it (120 pixels wide, 300 dpi) and saves it: the JPEG goes straight to
// the editor and the dialog closes. Nothing passes through the clipboard or
// through files of the program folder.

#include "FrameSource.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace quorvel {

class PhotoView;

class PhotoDialog : public QDialog {
    Q_OBJECT

public:
    // Gets the saved photo's JPEG.
    using Accept = std::function<void(const QByteArray& jpeg)>;

    PhotoView* ImageEnView1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton* S_Save = nullptr;
    QPushButton* S_Restore = nullptr;
    QPushButton* S_Cut = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void S_CutClick();
    void S_SaveClick();
    void S_ExitClick();
    void S_RestoreClick();
    void TrackBar1Change(int position);

protected:
    PhotoDialog(const char* name, const char* caption, const Language& lang, Prompter* prompter, QString infoCaption,
                Accept accept, QWidget* parent);
    // The buttons and the zoom group, laid out by the dialog.
    QWidget* makeZoomGroup();
    void finish(const TFontSet& font);
    // The picture chosen or taken, shown whole; Cut and Save act from then on.
    void showPicture(const QImage& image, bool fit);
    bool hasPicture() const { return !original_.isNull(); }
    virtual void restore() = 0;

    const Language& lang_;
    Prompter* prompter_;
    QString infoCaption_;
    Accept accept_;
    QImage original_;
};

class TFrmPicture : public PhotoDialog {
    Q_OBJECT

public:
    TFrmPicture(const Language& lang, const TFontSet& font, Prompter* prompter, QString infoCaption, Accept accept,
                QWidget* parent = nullptr);

    // The editor's current photo, as if it had been chosen.
    void setPicture(const QImage& image);
    // Loads a picture file; false (with the reason shown) when it cannot be read.
    bool openPicture(const QString& path);
    QString pictureFile() const { return PictureFile; }

    QWidget* Panel1 = nullptr;
    QPushButton* S_Select = nullptr;

public slots:
    void S_SelectClick();

protected:
    void restore() override;

private:
    QString PictureFile;
};

class TFrmPhoto : public PhotoDialog {
    Q_OBJECT

public:
    // A source without cameras leaves the snapshot buttons disabled.
    TFrmPhoto(std::unique_ptr<FrameSource> source, const Language& lang, const TFontSet& font, Prompter* prompter,
              QString infoCaption, Accept accept, QWidget* parent = nullptr);

    bool snapshotTaken() const { return hasPicture(); }

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* C_sxt = nullptr;
    QLabel* VideoWindow1 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* S_Take = nullptr;

public slots:
    void C_sxtChange(int index);
    void S_TakeClick();

protected:
    void restore() override;

private:
    std::unique_ptr<FrameSource> source_;
};

}  // namespace quorvel
