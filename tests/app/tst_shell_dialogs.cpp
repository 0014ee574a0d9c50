// The shell's pages and dialogs that no window opens: the two empty pages, the styled message box,
// and the capture settings and metadata dialogs, with and without a session, camera and audio
// input (the fake camera and the test PulseAudio).
#include "app/custommessagebox.h"
#include "app/emptypages.h"
#include "app/imagesettings.h"
#include "app/metadatadialog.h"
#include "app/videosettings.h"
#include "env/test_env.h"
#include "fakecamcontrol.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QComboBox>
#include <QImageCapture>
#include <QLabel>
#include <QLineEdit>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <memory>

using namespace zvtest;

namespace {

// Collects the texts in row order, so one comparison against a list checks wording, order and
// number of entries together. An empty box gives an empty list.
QStringList entries(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Finds a widget of type T by object name at any depth below parent, and gives null when there is
// none. The object names are thus a contract with the dialogs: a widget renamed there has to be
// renamed here too.
template<typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

}   // namespace

class TestShellDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first, while the folder it was given still exists.
    std::unique_ptr<FakeCamControl> m_cams;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cams = std::make_unique<FakeCamControl>(m_dir.path());
        FakeCamera camera = FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"), "/dev/zvfake0");
        // The two formats differ in pixel format, size and rate, so a test can tell from the size
        // or the rate alone which one was chosen.
        camera.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}, {QStringLiteral("NV12"), {1280, 720}, 60}};
        m_cams->setCameras({camera});
        // Qt learns of a new camera asynchronously. Without this wait, constFirst() in the later
        // tests could run on an empty list.
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    }

    void emptyPages()
    {
        profile p;
        setting s;
        // The casts give both pages one element type, which the braced list needs in order to be
        // looped over.
        for (QWidget *page : {static_cast<QWidget *>(&p), static_cast<QWidget *>(&s)}) {
            QCOMPARE(page->size(), QSize(400, 300));
            QCOMPARE(page->windowTitle(), QStringLiteral("Form"));
            QVERIFY(page->findChildren<QWidget *>().isEmpty());
        }
        QCOMPARE(p.objectName(), QStringLiteral("profile"));
        QCOMPARE(s.objectName(), QStringLiteral("setting"));
    }

    void messageBox()
    {
        CustomMessageBox box;
        QVERIFY(box.isModal());
        QCOMPARE(box.minimumWidth(), 320);
        QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));
        box.setTitle(QStringLiteral("标题"));
        box.setText(QStringLiteral("正文"));
        QCOMPARE(child<QLabel>(&box, "m_titleLabel")->text(), QStringLiteral("标题"));
        QCOMPARE(child<QLabel>(&box, "m_textLabel")->text(), QStringLiteral("正文"));
        QVERIFY(child<QLabel>(&box, "m_textLabel")->wordWrap());
        // No name is given, so this takes the first push button found in the box. The same pointer
        // is used for the text, the new text and the click.
        QPushButton *ok = box.findChild<QPushButton *>();
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        box.setOkButtonText(QStringLiteral("好"));
        QCOMPARE(ok->text(), QStringLiteral("好"));

        // Twice as wide as high on purpose: a square picture would not show whether the
        // proportions are kept.
        QPixmap wide(64, 32);
        wide.fill(Qt::red);
        box.setIcon(wide);
        QLabel *icon = nullptr;
        // The icon label is recognised by its missing object name, unlike the title and text
        // labels. Should several labels lack a name, the last one found would be used.
        for (QLabel *label : box.findChildren<QLabel *>()) {
            if (label->objectName().isEmpty())
                icon = label;
        }
        QCOMPARE(icon->size(), QSize(32, 32));
        // The label is a 32x32 square, and the 64x32 picture is halved to 32x16 to fit its width
        // without being stretched.
        QCOMPARE(icon->pixmap().size(), QSize(32, 16));

        QSignalSpy own(&box, &CustomMessageBox::accepted);
        box.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        // Exactly one signal per click: a second emission would run connected code twice.
        QCOMPARE(own.count(), 1);
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }

    // No capture, no session, no camera: the lists keep their default entries.
    void imageSettingsWithoutACamera()
    {
        // A capture that belongs to no session. The loop runs the same checks for it and for a
        // null pointer, the two ways the dialog can be without a camera.
        QImageCapture lone;
        for (QImageCapture *capture : {static_cast<QImageCapture *>(nullptr), &lone}) {
            ImageSettings dialog(capture);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Image Settings"));
            QCOMPARE(entries(child<QComboBox>(&dialog, "imageResolutionBox")), QStringList({"Default Resolution"}));
            QComboBox *formats = child<QComboBox>(&dialog, "imageCodecBox");
            QCOMPARE(formats->itemText(0), QStringLiteral("Default image format"));
            // The default row carries no data, which sets it apart from a row that stands for a
            // real format.
            QVERIFY(!formats->itemData(0).isValid());
            // One row for the default, then one for each format Qt reports. The expected number is
            // computed because it depends on the machine's plugins.
            QCOMPARE(formats->count(), 1 + QImageCapture::supportedFormats().size());
            // The slider position is the quality's enum value: Qt has five levels, VeryLowQuality
            // 0 to VeryHighQuality 4.
            QCOMPARE(child<QSlider>(&dialog, "imageQualitySlider")->maximum(), 4);
            // Applying has to get through with a null capture as well, so the call itself is a
            // check.
            dialog.applyImageSettings();
        }
        QCOMPARE(lone.resolution(), QSize());
    }

    void imageSettingsApplyTheChoice()
    {
        QMediaCaptureSession session;
        QCamera camera(QMediaDevices::videoInputs().constFirst());
        QImageCapture capture;
        session.setCamera(&camera);
        session.setImageCapture(&capture);
        // Built after the session is wired up, so the dialog starts with a capture that already
        // has a camera.
        ImageSettings dialog(&capture);
        QComboBox *formats = child<QComboBox>(&dialog, "imageCodecBox");
        // Row 0 is the default, so row 1 is the first supported format. On a machine without image
        // formats there is no row 1, and the format is left out of the test here and below.
        if (formats->count() > 1)
            formats->setCurrentIndex(1);
        child<QSlider>(&dialog, "imageQualitySlider")->setValue(int(QImageCapture::HighQuality));
        dialog.applyImageSettings();
        QCOMPARE(capture.quality(), QImageCapture::HighQuality);
        if (formats->count() > 1)
            QCOMPARE(capture.fileFormat(), QImageCapture::supportedFormats().constFirst());
    }

    void videoSettingsWithoutASession()
    {
        QMediaRecorder lone;
        for (QMediaRecorder *recorder : {static_cast<QMediaRecorder *>(nullptr), &lone}) {
            VideoSettings dialog(recorder);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Video Settings"));
            // Without a camera there are no formats to add, so the whole list is compared; the
            // codec and container lists depend on the machine, so just their first row is.
            QCOMPARE(entries(child<QComboBox>(&dialog, "videoFormatBox")), QStringList({"Default camera format"}));
            QCOMPARE(child<QComboBox>(&dialog, "audioCodecBox")->itemText(0), QStringLiteral("Default audio codec"));
            QCOMPARE(child<QComboBox>(&dialog, "videoCodecBox")->itemText(0), QStringLiteral("Default video codec"));
            QCOMPARE(child<QComboBox>(&dialog, "containerFormatBox")->itemText(0),
                     QStringLiteral("Default file format"));
            QCOMPARE(child<QSlider>(&dialog, "qualitySlider")->maximum(), 4);
            // Has to get through with no recorder and with a recorder outside a session.
            dialog.applySettings();
        }
    }

    // A session with the fake camera and the test sound input: its formats, with their frame-rate
    // ranges, and the input's sample rates.
    void videoSettingsListTheCamerasFormats()
    {
        QMediaCaptureSession session;
        QCamera camera(QMediaDevices::videoInputs().constFirst());
        QAudioInput input(QMediaDevices::defaultAudioInput());
        QMediaRecorder recorder;
        session.setCamera(&camera);
        session.setAudioInput(&input);
        session.setRecorder(&recorder);
        // Set before the dialog is built, and different from Qt's normal default, so that the
        // slider check below shows the value was read from the recorder.
        recorder.setQuality(QMediaRecorder::LowQuality);

        VideoSettings dialog(&recorder);
        QComboBox *formats = child<QComboBox>(&dialog, "videoFormatBox");
        QCOMPARE(entries(formats),
                 QStringList({"Default camera format", "YUYV 640x480 0-30FPS", "NV12 1280x720 0-60FPS"}));
        QSpinBox *rate = child<QSpinBox>(&dialog, "audioSampleRateBox");
        // The limits are compared with the device's own, since the test sound input decides them
        // and not this test.
        QCOMPARE(rate->minimum(), input.device().minimumSampleRate());
        QCOMPARE(rate->maximum(), input.device().maximumSampleRate());
        QCOMPARE(child<QSlider>(&dialog, "qualitySlider")->value(), int(QMediaRecorder::LowQuality));

        QSlider *fps = child<QSlider>(&dialog, "fpsSlider");
        QSpinBox *fpsBox = child<QSpinBox>(&dialog, "fpsSpinBox");
        // Row 2 is the NV12 format, whose top rate of 60 has to become the limit of both the
        // slider and the box.
        formats->setCurrentIndex(2);
        QCOMPARE(fps->maximum(), 60);
        QCOMPARE(fpsBox->maximum(), 60);
        // Slider and box have to follow each other. Each direction gets a different value, 25 and
        // then 50, so that a leftover from the first cannot pass for the second.
        fps->setValue(25);
        QCOMPARE(fpsBox->value(), 25);
        fpsBox->setValue(50);
        QCOMPARE(fps->value(), 50);
        // The YUYV format ends at 30, so the limit has to come down again and not just grow.
        formats->setCurrentIndex(1);
        QCOMPARE(fps->maximum(), 30);

        // Back to the 60 fps format first: under the limit of 30 the slider would cut 48 down to
        // 30.
        formats->setCurrentIndex(2);
        fps->setValue(48);
        child<QSlider>(&dialog, "qualitySlider")->setValue(int(QMediaRecorder::HighQuality));
        dialog.applySettings();
        QCOMPARE(recorder.videoResolution(), QSize(1280, 720));
        QCOMPARE(recorder.videoFrameRate(), 48.0);
        QCOMPARE(recorder.quality(), QMediaRecorder::HighQuality);
        // The choice has to reach the camera too, not just the recorder's output size.
        QCOMPARE(camera.cameraFormat().resolution(), QSize(1280, 720));
    }

    // Choosing a file format keeps only the codecs it can carry, and the chosen codec where it can.
    void codecListsFollowTheFileFormat()
    {
        VideoSettings dialog(nullptr);
        QComboBox *containers = child<QComboBox>(&dialog, "containerFormatBox");
        // Searched by value, since the row depends on the installed plugins; findData gives -1
        // when MP4 is not offered.
        const int mp4 = containers->findData(QVariant::fromValue(QMediaFormat::MPEG4));
        // scripts/debian-packages.txt brings GStreamer's MP4 muxer.
        ZV_REQUIRE_TEST_ENV(mp4 >= 0, QStringLiteral("no MP4 muxer on this machine"));
        containers->setCurrentIndex(mp4);
        QCOMPARE(containers->currentData().value<QMediaFormat::FileFormat>(), QMediaFormat::MPEG4);
        // A fresh format gives the expected number independently of the dialog: the default row
        // plus the codecs Qt can encode into MP4.
        QMediaFormat format(QMediaFormat::MPEG4);
        QCOMPARE(child<QComboBox>(&dialog, "videoCodecBox")->count(),
                 1 + format.supportedVideoCodecs(QMediaFormat::Encode).size());
    }

    void metaDataDialog()
    {
        MetaDataDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Metadata"));
        QCOMPARE(dialog.size(), QSize(400, 300));
        QCOMPARE(dialog.m_metaDataFields[QMediaMetaData::Title]->text(), QStringLiteral("Qt Camera Example"));
        QCOMPARE(dialog.m_metaDataFields[QMediaMetaData::Author]->text(), QStringLiteral("The Qt Company"));
        // The date's text is not fixed, so it is just required to be there.
        QVERIFY(!dialog.m_metaDataFields[QMediaMetaData::Date]->text().isEmpty());
        QVERIFY(dialog.m_metaDataFields[QMediaMetaData::Comment]->text().isEmpty());
        QVERIFY(dialog.m_metaDataFields[QMediaMetaData::Comment]->isClearButtonEnabled());
        int open = 0;
        // Adds 1 for each button whose text matches, as the comparison yields a bool.
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            open += button->text() == QStringLiteral("Open");
        QCOMPARE(open, 2);
        QSignalSpy closed(&dialog, &MetaDataDialog::closed);
        dialog.show();
        dialog.close();
        QCOMPARE(closed.count(), 1);
    }
};

ZV_TEST_MAIN(TestShellDialogs)
#include "tst_shell_dialogs.moc"
