/*
 * Lets the operator load or photograph a picture, cut it and hand it over as a JPEG. PhotoDialog
 * holds the shared zoom, cut, save and restore logic, while TFrmPicture and TFrmPhoto supply the
 * picture and lay out the widgets. original_ keeps the uncut picture and ImageEnView1 the working
 * copy: cutting changes the copy, restoring refills it from the original, and saving reads the
 * copy. A derived constructor must call makeZoomGroup() to create the slider and finish() once its
 * widgets exist.
 */
#include "FrmPhoto.h"

#include "LanguageUi.h"
#include "PhotoView.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace quorvel {

namespace {

// Fills the member through the reference and also returns the button, so it can go straight into a
// layout.
QPushButton* Button(QWidget* parent, QPushButton*& field, const char* name, const char* caption)
{
    field = new QPushButton(QString::fromUtf8(caption), parent);
    field->setObjectName(QLatin1String(name));
    return field;
}

// Only narrows what the file dialog lists. Whether a chosen file can be decoded is decided in
// openPicture(), which reports a failure.
const char kPictureFilter[] =
    "一般图像文件 (*.tif *.gif *.jpg *.pcx *.bmp *.ico *.cur *.png *.dcm *.wmf *.emf *.tga *.pxm *.wbmp *.jp2 *.j2k "
    "*.dcx *.crw *.psd *.iev *.lyr *.all *.avi *.mpg *.wmv)";

}  // namespace

// ---------------------------------------------------------------- shared

PhotoDialog::PhotoDialog(const char* name, const char* caption, const Language& lang, Prompter* prompter,
                         QString infoCaption, Accept accept, QWidget* parent)
    : QDialog(parent), lang_(lang), prompter_(prompter), infoCaption_(std::move(infoCaption)), accept_(std::move(accept))
{
    setObjectName(QLatin1String(name));
    setWindowTitle(QString::fromUtf8(caption));
    setModal(true);
    resize(760, 560);
    ImageEnView1 = new PhotoView(this);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    Button(this, S_Save, "S_Save", "保存");
    Button(this, S_Restore, "S_Restore", "恢复");
    Button(this, S_Cut, "S_Cut", "裁剪");
    Button(this, S_Exit, "S_Exit", "关闭");
    connect(S_Save, &QPushButton::clicked, this, &PhotoDialog::S_SaveClick);
    connect(S_Restore, &QPushButton::clicked, this, &PhotoDialog::S_RestoreClick);
    connect(S_Cut, &QPushButton::clicked, this, &PhotoDialog::S_CutClick);
    connect(S_Exit, &QPushButton::clicked, this, &PhotoDialog::S_ExitClick);
    // The view has already zoomed when this arrives, so the slider just follows; unblocked, its
    // valueChanged would set the zoom a second time. TrackBar1 is still null here and is created
    // by makeZoomGroup() before any wheel event can come.
    connect(ImageEnView1, &PhotoView::zoomedByWheel, this, [this](int percent) {
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setValue(percent);
    });
}

// Called once from each derived constructor, which places the returned group in its own layout.
QWidget* PhotoDialog::makeZoomGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral("缩放"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox1);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(PhotoView::kMinZoom, PhotoView::kMaxZoom);
    // Set before valueChanged is connected, so building the slider does not touch the view.
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    CheckBox4 = new QCheckBox(QStringLiteral("Fit"), GroupBox1);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    auto* row = new QHBoxLayout(GroupBox1);
    row->addWidget(TrackBar1, 1);
    row->addWidget(CheckBox4);
    connect(TrackBar1, &QSlider::valueChanged, this, &PhotoDialog::TrackBar1Change);
    return GroupBox1;
}

// Comes last in the derived constructors, so that the widgets they add exist when language and
// font are applied.
void PhotoDialog::finish(const TFontSet& font)
{
    ApplyLanguageToForm(this, lang_, font);
}

void PhotoDialog::TrackBar1Change(int position)
{
    ImageEnView1->setZoom(position);
}

// The slider is read back from the view after the image and the optional fit, because both may
// decide the zoom; blocking its signal avoids setting the same zoom again. original_ is not
// touched here, so callers assign it themselves.
void PhotoDialog::showPicture(const QImage& image, bool fit)
{
    ImageEnView1->setImage(image);
    if (fit)
        ImageEnView1->fit();
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setValue(ImageEnView1->zoom());
}

// Crops what the view shows, so a second cut works on the result of the first. original_ stays
// whole, which is what lets Restore undo all cuts.
void PhotoDialog::S_CutClick()
{
    if (!hasPicture())
        return;
    if (!ImageEnView1->hasSelection()) {
        prompter_->info(this, infoCaption_, lang_.message(QStringLiteral("Msg96"), QStringLiteral("尚未选择任何区域！")));
        return;
    }
    ImageEnView1->setImage(CropPhoto(ImageEnView1->image(), ImageEnView1->selection()));
}

void PhotoDialog::S_SaveClick()
{
    if (!hasPicture())
        return;
    const QImage& photo = ImageEnView1->image();
    // A picture of any width but kPhotoWidth is not encoded at all. The empty array then stands
    // for both a wrong width and a failed encoding, and both lead to the same message with the
    // dialog still open.
    const QByteArray jpeg = photo.width() == kPhotoWidth ? PhotoJpeg(photo) : QByteArray();
    if (jpeg.isEmpty()) {
        prompter_->info(this, infoCaption_,
                        lang_.message(QStringLiteral("Msg97"),
                                      QStringLiteral("照片尺寸不对，请选择合适的图片范围裁剪后保存！")));
        return;
    }
    // accept_ is the caller's callback and accept() the QDialog slot: the JPEG is delivered first,
    // then the dialog closes. An empty callback is skipped, since calling it would throw.
    if (accept_)
        accept_(jpeg);
    accept();
}

void PhotoDialog::S_ExitClick()
{
    reject();
}

void PhotoDialog::S_RestoreClick()
{
    if (hasPicture())
        restore();
}

// ---------------------------------------------------------------- picture file

TFrmPicture::TFrmPicture(const Language& lang, const TFontSet& font, Prompter* prompter, QString infoCaption,
                         Accept accept, QWidget* parent)
    : PhotoDialog("FrmPicture", "照片处理", lang, prompter, std::move(infoCaption), std::move(accept), parent)
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addWidget(Button(Panel1, S_Select, "S_Select", "浏览"));
    // The base class created these buttons as children of the dialog; adding them to this layout
    // makes Panel1 their parent.
    for (QPushButton* b : {S_Save, S_Restore, S_Cut, S_Exit})
        buttons->addWidget(b);
    buttons->addWidget(makeZoomGroup(), 1);
    auto* column = new QVBoxLayout(this);
    column->addWidget(Panel1);
    column->addWidget(ImageEnView1, 1);
    connect(S_Select, &QPushButton::clicked, this, &TFrmPicture::S_SelectClick);
    finish(font);
}

// No file is involved, so PictureFile stays as it was; while it is empty, restore() falls back on
// original_.
void TFrmPicture::setPicture(const QImage& image)
{
    original_ = image;
    showPicture(image, false);
}

bool TFrmPicture::openPicture(const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken with the camera turned appears
    // upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        prompter_->error(this, infoCaption_, path + QStringLiteral(": ") + reader.errorString());
        return false;
    }
    // Assigned only after a successful read: an unreadable file leaves the previous picture and
    // its path in place.
    PictureFile = path;
    original_ = image;
    showPicture(image, false);
    return true;
}

void TFrmPicture::S_SelectClick()
{
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(), QString::fromUtf8(kPictureFilter));
    // The path is empty when the operator cancels.
    if (!path.isEmpty())
        openPicture(path);
}

// Reads the file again, so changes made on disk since it was opened show up. If it can no longer
// be read, the copy in memory is used. Unlike the first display, the picture is fitted to the
// view.
void TFrmPicture::restore()
{
    if (!PictureFile.isEmpty()) {
        QImageReader reader(PictureFile);
        reader.setAutoTransform(true);
        const QImage again = reader.read();
        if (!again.isNull())
            original_ = again;
    }
    showPicture(original_, true);
}

// ---------------------------------------------------------------- camera

TFrmPhoto::TFrmPhoto(std::unique_ptr<FrameSource> source, const Language& lang, const TFontSet& font, Prompter* prompter,
                     QString infoCaption, Accept accept, QWidget* parent)
    : PhotoDialog("FrmPhoto", "照片拍摄", lang, prompter, std::move(infoCaption), std::move(accept), parent),
      source_(std::move(source))
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("摄像头设备"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    C_sxt = new QComboBox(Panel1);
    C_sxt->setObjectName(QStringLiteral("C_sxt"));
    VideoWindow1 = new QLabel(Panel1);
    VideoWindow1->setObjectName(QStringLiteral("VideoWindow1"));
    VideoWindow1->setFixedSize(320, 240);
    VideoWindow1->setAlignment(Qt::AlignCenter);
    VideoWindow1->setStyleSheet(QStringLiteral("background: black;"));
    auto* left = new QVBoxLayout(Panel1);
    left->addWidget(Label1);
    left->addWidget(C_sxt);
    left->addWidget(VideoWindow1);
    left->addStretch(1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* buttons = new QHBoxLayout(Panel2);
    buttons->addWidget(Button(Panel2, S_Take, "S_Take", "拍照"));
    for (QPushButton* b : {S_Save, S_Restore, S_Cut, S_Exit})
        buttons->addWidget(b);
    buttons->addWidget(makeZoomGroup(), 1);

    auto* right = new QVBoxLayout;
    right->addWidget(Panel2);
    right->addWidget(ImageEnView1, 1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(Panel1);
    row->addLayout(right, 1);
    connect(S_Take, &QPushButton::clicked, this, &TFrmPhoto::S_TakeClick);

    // A missing source is treated like one without cameras: nothing is connected, and disabling
    // Panel2 disables all controls laid out in it.
    const QStringList cameras = source_ ? source_->cameras() : QStringList();
    if (cameras.isEmpty()) {
        Panel2->setEnabled(false);
    } else {
        connect(source_.get(), &FrameSource::previewFrame, this, [this](const QImage& frame) {
            // Scaled to fit 320x240 with its proportions kept: a 1280x720 frame becomes 320x180,
            // centred on the black label.
            VideoWindow1->setPixmap(QPixmap::fromImage(frame.scaled(VideoWindow1->size(), Qt::KeepAspectRatio)));
        });
        // A null image means no new picture, so the previous snapshot stays available to Restore.
        connect(source_.get(), &FrameSource::snapshotTaken, this, [this](const QImage& image) {
            if (image.isNull())
                return;
            original_ = image;
            showPicture(image, false);
            ImageEnView1->setFocus();
        });
        C_sxt->addItems(cameras);
        {
            const QSignalBlocker block(C_sxt);
            C_sxt->setCurrentIndex(0);
        }
        // Selects the first camera explicitly, because the list's signal is connected only
        // afterwards. The source's signals are connected before this, so frames sent during the
        // selection are not missed.
        C_sxtChange(0);
        connect(C_sxt, &QComboBox::currentIndexChanged, this, &TFrmPhoto::C_sxtChange);
    }
    finish(font);
}

void TFrmPhoto::C_sxtChange(int index)
{
    if (source_)
        source_->select(index);
}

// Only asks for a snapshot; the picture arrives through snapshotTaken, handled in the constructor.
void TFrmPhoto::S_TakeClick()
{
    if (source_)
        source_->take();
}

// Brings back the last snapshot uncut; there is no file to read again.
void TFrmPhoto::restore()
{
    showPicture(original_, false);
}

}  // namespace quorvel
