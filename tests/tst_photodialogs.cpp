// The staff photo dialogs on their own: the crop of a synthetic image to a
// 120-pixel, 300 dpi photo, the 3:4 selection drawn, moved and sized with the
// mouse, zoom by the bar and the wheel, the refusals (Msg96, Msg97), and the
// camera dialog over a frame source of the test, with and without a camera.

#include "FrmPhoto.h"
#include "PhotoView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace quorvel;

namespace {

// Keeps each box as its kind followed by its text, so a test can tell an error from a notice and
// check the order. Questions are answered yes without being recorded.
class TestPrompter : public Prompter {
public:
    QStringList boxes;
    void info(QWidget*, const QString&, const QString& text) override { boxes << QStringLiteral("info: ") + text; }
    void error(QWidget*, const QString&, const QString& text) override { boxes << QStringLiteral("error: ") + text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// Sends its one fixed frame from inside select() and take(), so a preview or snapshot has arrived
// by the time the call returns and the tests need no waiting.
class TestCamera : public FrameSource {
public:
    TestCamera(QImage frame, int cameras) : frame_(std::move(frame)), cameras_(cameras) {}
    QStringList cameras() const override
    {
        QStringList n;
        for (int i = 0; i < cameras_; ++i)
            n << QStringLiteral("cam%1").arg(i);
        return n;
    }
    void select(int index) override
    {
        selections << index;
        emit previewFrame(frame_);
    }
    void take() override { emit snapshotTaken(frame_); }
    // The chosen indexes in order, so repeated selections show up as well.
    QList<int> selections;

private:
    QImage frame_;
    int cameras_;
};

// Red inside `inner`, blue around it.
QImage Framed(const QSize& size, const QRect& inner)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QRect's bottom() and right() are the last pixels inside, hence <=. The rectangle must lie
    // within the image: setPixel warns about a point outside, and a warning fails these tests.
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

int Dpi(const QImage& image)
{
    // The image stores whole dots per metre, so the value has to be rounded back: 300 dpi is kept
    // as 11811, and 11811 × 0.0254 = 299.9994.
    return qRound(image.dotsPerMeterX() * 0.0254);
}

// The prefix is the one TestPrompter puts before a notice; both texts are compared with its list
// as they stand.
const QString kMsg96 = QStringLiteral("info: 尚未选择任何区域！");
const QString kMsg97 = QStringLiteral("info: 照片尺寸不对，请选择合适的图片范围裁剪后保存！");

}  // namespace

class TestPhotoDialogs : public QObject {
    Q_OBJECT

    Language lang_;
    TFontSet font_;
    TestPrompter prompter_;
    QByteArray saved_;
    int accepted_ = 0;

    // Stands for the owner of the dialog: it keeps the JPEG handed over and counts the calls, so a
    // test can see both what was saved and that it was saved once.
    PhotoDialog::Accept accept()
    {
        return [this](const QByteArray& jpeg) {
            saved_ = jpeg;
            ++accepted_;
        };
    }

private slots:
    void init()
    {
        // Makes any Qt warning a failure, such as one about a pixel outside an image. It is set
        // again before each test and data row, along with clearing the shared results.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        prompter_.boxes.clear();
        saved_.clear();
        accepted_ = 0;
    }

    // Any selection gives a photo 120 pixels wide, its height in the selection's proportion, at 300 dpi.
    void crop_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QSize>("photo");
        QTest::newRow("larger than the photo") << QSize(600, 900) << QRect(60, 90, 300, 400) << QSize(120, 160);
        QTest::newRow("smaller than the photo") << QSize(200, 200) << QRect(10, 10, 30, 40) << QSize(120, 160);
        // 41 × 120 / 31 = 158.7, rounded to 159: the height follows the selection and is not
        // forced to 160.
        QTest::newRow("not quite 3:4") << QSize(200, 200) << QRect(0, 0, 31, 41) << QSize(120, 159);
        // The image ends at x = 100, so a selection 60 wide from 70 keeps 30 columns, and 80 × 120
        // / 30 = 320.
        QTest::newRow("reaching past the image") << QSize(100, 100) << QRect(70, 0, 60, 80) << QSize(120, 320);
    }

    void crop()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, selection);
        QFETCH(QSize, photo);
        // Only the part within the image is painted red. The blue around it would show at the
        // corners of the photo if the cut took in a pixel too many.
        const QRect inside = selection & QRect(QPoint(0, 0), image);
        const QImage cut = CropPhoto(Framed(image, inside), selection);
        QCOMPARE(cut.size(), photo);
        QCOMPARE(Dpi(cut), 300);
        // Only the selected area is in it.
        for (const QPoint& p : {QPoint(0, 0), QPoint(photo.width() - 1, 0), QPoint(0, photo.height() - 1),
                                QPoint(photo.width() - 1, photo.height() - 1)})
            QCOMPARE(cut.pixel(p), qRgb(255, 0, 0));
        // Only size and resolution are compared after the round trip, because JPEG does not keep
        // exact colours.
        const QImage jpeg = QImage::fromData(PhotoJpeg(cut), "JPG");
        QCOMPARE(jpeg.size(), photo);
        QCOMPARE(Dpi(jpeg), 300);
        // A selection wholly outside the image leaves nothing to cut, and the result is a null
        // image.
        QVERIFY(CropPhoto(Framed(image, inside), QRect(image.width() + 5, 0, 30, 40)).isNull());
    }

    // The mouse draws a selection of the photo's proportions, moves it, sizes it by its corner.
    void selectionByMouse()
    {
        PhotoView view;
        view.resize(800, 800);
        view.setImage(Framed(QSize(400, 600), QRect(0, 0, 1, 1)));
        QWidget* canvas = view.widget();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(canvas, QPoint(50, 200));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(50, 200));
        // The height decides here: 190 high allows 142 wide, which gives 189.
        QCOMPARE(view.selection(), QRect(10, 10, 142, 189));
        // Pressed inside the selection, the mouse moves it rather than starting a new one. The
        // drag of 10 right and 20 down takes the corner from (10, 10) to (20, 30), with the size
        // unchanged.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(60, 60));
        QTest::mouseMove(canvas, QPoint(70, 80));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(70, 80));
        QCOMPARE(view.selection(), QRect(20, 30, 142, 189));
        // Moved past the edge, it stops there.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(canvas, QPoint(-300, 100));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(-300, 100));
        QCOMPARE(view.selection().left(), 0);
        // Sized from its lower right corner, at twice the zoom.
        view.setZoom(200);
        const QRect before = view.selection();
        // The canvas point of the corner at zoom 200: the selection is at (0, 30) and 142 by 189,
        // so its far edge is (142, 219), doubled to (284, 438), less one to stay on its last
        // pixel.
        const QPoint corner = QPoint(before.right() + 1, before.bottom() + 1) * 2 - QPoint(1, 1);
        QTest::mousePress(canvas, Qt::LeftButton, {}, corner);
        QTest::mouseMove(canvas, QPoint(120, (before.top() + 100) * 2));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(120, (before.top() + 100) * 2));
        // The mouse ends at image point (60, 130), 60 across and 100 down from the top left
        // corner. The height decides again: 100 × 3 / 4 = 75.
        QCOMPARE(view.selection(), QRect(before.topLeft(), QSize(75, 100)));
        // A new selection up and to the left of its start, kept inside the image.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(700, 1000));
        // (A null point would stand for the middle of the widget.)
        QTest::mouseMove(canvas, QPoint(1, 1));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(1, 1));
        // The drag starts at image point (350, 500). The full height of 500 would need a width of
        // 375, more than the 350 there are, so the width decides: 350 × 4 / 3 is 467, and 500 -
        // 467 = 33.
        QCOMPARE(view.selection(), QRect(0, 33, 350, 467));
        view.setSelection(QRect(380, 590, 100, 100));
        // The image is 400 by 600, so most of that rectangle lies outside. Either no selection or
        // one cut to the image is accepted.
        QVERIFY(!view.hasSelection() || view.selection().bottom() < 600);
    }

    void pictureDialog()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.png"));
        QVERIFY(Framed(QSize(300, 500), QRect(30, 50, 150, 200)).save(file));
        TFrmPicture d(lang_, font_, &prompter_, QStringLiteral("系统提示"), accept());
        QCOMPARE(d.TrackBar1->minimum(), 1);
        QCOMPARE(d.TrackBar1->maximum(), 500);
        QCOMPARE(d.TrackBar1->value(), 100);
        QCOMPARE(d.CheckBox4->text(), QStringLiteral("Fit"));
        // Nothing chosen yet: Cut and Save do nothing.
        d.S_Cut->click();
        d.S_Save->click();
        QVERIFY(prompter_.boxes.isEmpty());
        QVERIFY(!d.openPicture(dir.filePath(QStringLiteral("none.png"))));
        QCOMPARE(prompter_.boxes.size(), 1);
        QVERIFY(prompter_.boxes[0].startsWith(QStringLiteral("error: ")));
        prompter_.boxes.clear();

        QVERIFY(d.openPicture(file));
        QCOMPARE(d.pictureFile(), file);
        // The picture is 300 pixels wide, not 120, so saving it uncut is refused.
        d.S_Save->click();
        QCOMPARE(prompter_.boxes, QStringList{kMsg97});
        d.S_Cut->click();
        QCOMPARE(prompter_.boxes.last(), kMsg96);
        d.TrackBar1->setValue(250);
        QCOMPARE(d.ImageEnView1->zoom(), 250);
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // One wheel notch down takes the zoom from 250 to 200, and the bar has to follow: bar and
        // view keep each other in step in both directions.
        QCoreApplication::sendEvent(d.ImageEnView1->viewport(), &wheel);
        QCOMPARE(d.ImageEnView1->zoom(), 200);
        QCOMPARE(d.TrackBar1->value(), 200);

        d.ImageEnView1->setSelection(QRect(30, 50, 150, 300));
        // The width of 150 is kept and the height comes down from 300 to 200 to give 3:4.
        QCOMPARE(d.ImageEnView1->selection(), QRect(30, 50, 150, 200));
        d.S_Cut->click();
        QCOMPARE(d.ImageEnView1->image().size(), QSize(120, 160));
        QVERIFY(!d.ImageEnView1->hasSelection());
        // Restore brings the picture back whole.
        d.S_Restore->click();
        QCOMPARE(d.ImageEnView1->image().size(), QSize(300, 500));
        d.ImageEnView1->setSelection(QRect(30, 50, 150, 200));
        d.S_Cut->click();
        // Still the two refusals from above: neither cut nor the restore has opened a box.
        QCOMPARE(prompter_.boxes.size(), 2);
        d.S_Save->click();
        QCOMPARE(accepted_, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QImage photo = QImage::fromData(saved_);
        QCOMPARE(photo.size(), QSize(120, 160));
        QCOMPARE(Dpi(photo), 300);
        // JPEG is lossy, so the colour is checked as clearly red and not as exactly 255.
        QCOMPARE(QColor(photo.pixel(60, 80)).red() > 200, true);
    }

    // A picture that is already 120 pixels wide is taken as it is; Exit changes nothing.
    void pictureAlreadyTheRightWidth()
    {
        TFrmPicture d(lang_, font_, &prompter_, QString(), accept());
        d.setPicture(Framed(QSize(120, 170), QRect(0, 0, 120, 170)));
        d.S_Save->click();
        QCOMPARE(accepted_, 1);
        // The height of 170 is not 3:4 and is still accepted as it is: with 120 pixels across,
        // saving asks for no cut.
        QCOMPARE(QImage::fromData(saved_).size(), QSize(120, 170));
        TFrmPicture other(lang_, font_, &prompter_, QString(), accept());
        other.setPicture(Framed(QSize(120, 160), QRect(0, 0, 1, 1)));
        other.S_Exit->click();
        QCOMPARE(other.result(), int(QDialog::Rejected));
        // The count is still that of the first dialog, so leaving by Exit did not call accept.
        QCOMPARE(accepted_, 1);
    }

    void cameraDialog()
    {
        auto camera = std::make_unique<TestCamera>(Framed(QSize(640, 480), QRect(200, 40, 240, 320)), 2);
        // The dialog takes over the camera, so this plain pointer is kept for looking at it and is
        // valid only as long as the dialog.
        TestCamera* cam = camera.get();
        TFrmPhoto d(std::move(camera), lang_, font_, &prompter_, QString(), accept());
        QVERIFY(d.Panel2->isEnabled());
        QCOMPARE(d.C_sxt->count(), 2);
        // Opening the dialog has already selected the first camera, without any action by the
        // operator, and its frame is in the preview.
        QCOMPARE(cam->selections, QList<int>{0});
        QVERIFY(!d.VideoWindow1->pixmap().isNull());
        d.C_sxt->setCurrentIndex(1);
        QCOMPARE(cam->selections, (QList<int>{0, 1}));
        // Before a snapshot Cut and Save do nothing.
        d.S_Cut->click();
        d.S_Save->click();
        QVERIFY(prompter_.boxes.isEmpty());
        d.S_Take->click();
        QVERIFY(d.snapshotTaken());
        QCOMPARE(d.ImageEnView1->image().size(), QSize(640, 480));
        d.ImageEnView1->setSelection(QRect(200, 40, 240, 320));
        d.S_Cut->click();
        // Restoring after a cut goes back to the whole snapshot, so the operator can cut again
        // without taking a new one.
        d.S_Restore->click();
        QCOMPARE(d.ImageEnView1->image().size(), QSize(640, 480));
        d.ImageEnView1->setSelection(QRect(200, 40, 240, 320));
        d.S_Cut->click();
        d.S_Save->click();
        QCOMPARE(accepted_, 1);
        const QImage photo = QImage::fromData(saved_);
        QCOMPARE(photo.size(), QSize(120, 160));
        QCOMPARE(QColor(photo.pixel(0, 0)).red() > 200, true);
    }

    void noCamera()
    {
        TFrmPhoto d(std::make_unique<TestCamera>(QImage(), 0), lang_, font_, &prompter_, QString(), accept());
        QVERIFY(!d.Panel2->isEnabled());
        QVERIFY(!d.S_Take->isEnabled());
        QCOMPARE(d.C_sxt->count(), 0);
        // Having no frame source at all must be handled like a source that lists no cameras: the
        // panel is disabled.
        TFrmPhoto none(nullptr, lang_, font_, &prompter_, QString(), accept());
        QVERIFY(!none.Panel2->isEnabled());
    }
};

QTEST_MAIN(TestPhotoDialogs)
#include "tst_photodialogs.moc"
