/*
 * Table-driven Qt tests for the rules that give a camera its audio input, and for the text form of
 * a stored input id. Each _data slot fills a table, and the slot it is named after runs once per
 * row, fetching the columns by name. The rows hold plain text, which inputs() and cameras() turn
 * into the structs that the tested functions take. The log test installs its own message handler,
 * which writes through a file-wide pointer, so both have to be set up before the calls and undone
 * after them.
 */
#include <QtTest>

#include "capture/audio_choice.h"

// Lets QVariant hold the enum, which addColumn and QFETCH need for the "rule" column. The macro
// specializes a template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(AudioCandidateRule)

namespace {

// Inputs and cameras in the tables are written "description|id".
QList<AudioInputInfo> inputs(const QStringList &items)
{
    // The struct takes the id first, the reverse of the text: "ZV USB3 Audio|in-a" becomes id
    // "in-a", description "ZV USB3 Audio". Only the first bar separates, so an id may contain more
    // of them; an item without a bar gets an empty id.
    QList<AudioInputInfo> list;
    for (const QString &item : items)
        list.append({item.section('|', 1).toUtf8(), item.section('|', 0, 0)});
    return list;
}

QList<CameraInfo> cameras(const QStringList &items)
{
    QList<CameraInfo> list;
    for (const QString &item : items)
        list.append({item.section('|', 1).toUtf8(), item.section('|', 0, 0)});
    return list;
}

// A message handler is a plain function and cannot capture a local list, so it finds the list
// here. Null outside decisionLog(), and messages are then dropped.
QStringList *capturedLog = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// zvA and zvB share one description, so only the id tells them apart, and sorting by id puts zvA
// first.
const QString zvA = "ZV USB3 Audio|alsa_input.usb-zv-a";
const QString zvB = "ZV USB3 Audio|alsa_input.usb-zv-b";
const QString zvDigital = "ZV USB 3 Digital Audio|alsa_input.usb-zv-d";
const QString genericUsb = "USB Audio Device|alsa_input.usb-generic";
// Has "usb" and "digital" but no "audio" in either part, which the generic-card and endpoint rows
// rely on.
const QString usbDigital = "USB Digital Interface|alsa_input.usb-digital";
const QString builtIn = "Built-in Microphone|alsa_input.pci-builtin";

}   // namespace

// Qt Test finds the slots through the meta-object and calls X_data() before X(). A renamed slot
// must keep its _data partner's name in step, or its QFETCH calls find no table.
class TestAudioChoice : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void awaitsInput_data();
    void awaitsInput();
    void positionalPairingAsksForCamerasOnlyWhenNeeded();
    void decisionLog();
    void uacEndpoint_data();
    void uacEndpoint();
    void bindingText();
};

void TestAudioChoice::choice_data()
{
    // Each row must stream its values in this column order and with these exact types, hence the
    // explicit QByteArray() around the ids.
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QStringList>("audioInputs");
    QTest::addColumn<QByteArray>("binding");
    QTest::addColumn<QStringList>("allCameras");
    QTest::addColumn<AudioCandidateRule>("rule");
    QTest::addColumn<bool>("bindingMissing");
    QTest::addColumn<QByteArray>("chosen");   // empty: video only
    QTest::addColumn<int>("videoIndex");      // -1: no positional pairing
    // Compared only when videoIndex is 0 or more; the 0 in the other rows is a filler.
    QTest::addColumn<int>("audioIndex");

    const QString ownCam = "ZV USB3 Video|cam-a";
    // Neither sorted nor purely own cameras. The expected positions come from the own cameras
    // sorted by id: cam-a 0, cam-b 1, cam-c 2, with the integrated camera not counted.
    const QStringList ownCams{"ZV USB3 Video|cam-b", "ZV USB3 Video|cam-a", "Integrated Camera|0",
                              "ZV USB3 Video|cam-c"};
    // Listed in reverse, so a pairing by list order instead of id order would give cam-a the wrong
    // input.
    const QStringList twoOwnInputs{zvB, builtIn, zvA};

    QTest::newRow("stored binding beats the rules")
        << ownCam << twoOwnInputs << QByteArray("alsa_input.usb-zv-b") << ownCams << AudioCandidateRule::StoredBinding
        << false << QByteArray("alsa_input.usb-zv-b") << -1 << 0;
    QTest::newRow("stored binding may name any input")
        << ownCam << twoOwnInputs << QByteArray("alsa_input.pci-builtin") << ownCams
        << AudioCandidateRule::StoredBinding << false << QByteArray("alsa_input.pci-builtin") << -1 << 0;
    // "gone" is the id of no listed input. The choice then falls back to the name rules and
    // reports the loss in storedBindingMissing; a single candidate needs no pairing by position.
    QTest::newRow("stored binding unplugged: own input")
        << ownCam << QStringList{builtIn, zvA} << QByteArray("gone") << ownCams << AudioCandidateRule::OwnDevice << true
        << QByteArray("alsa_input.usb-zv-a") << -1 << 0;
    QTest::newRow("stored binding unplugged: several own inputs paired by position")
        << ownCam << twoOwnInputs << QByteArray("gone") << ownCams << AudioCandidateRule::OwnDevice << true
        << QByteArray("alsa_input.usb-zv-a") << 0 << 0;
    QTest::newRow("own input over generic usb audio")
        << ownCam << QStringList{genericUsb, zvA} << QByteArray() << ownCams << AudioCandidateRule::OwnDevice << false
        << QByteArray("alsa_input.usb-zv-a") << -1 << 0;
    QTest::newRow("own input named usb 3 digital")
        << ownCam << QStringList{builtIn, zvDigital} << QByteArray() << ownCams << AudioCandidateRule::OwnDevice
        << false << QByteArray("alsa_input.usb-zv-d") << -1 << 0;
    // An own camera does not fall back to generic USB sound. The rule is still reported as
    // OwnDevice, as it follows from the camera and not from what was found.
    QTest::newRow("own camera without its input: video only")
        << ownCam << QStringList{genericUsb, builtIn} << QByteArray() << ownCams << AudioCandidateRule::OwnDevice
        << false << QByteArray() << -1 << 0;
    QTest::newRow("generic card is not offered the own input")
        << "USB Video|1" << QStringList{zvA, genericUsb} << QByteArray() << ownCams << AudioCandidateRule::GenericUsb
        << false << QByteArray("alsa_input.usb-generic") << -1 << 0;
    QTest::newRow("generic card with only the own input: video only")
        << "USB Video|1" << QStringList{zvA, builtIn} << QByteArray() << ownCams << AudioCandidateRule::GenericUsb
        << false << QByteArray() << -1 << 0;
    QTest::newRow("generic card takes usb digital")
        << "USB Video|1" << QStringList{builtIn, usbDigital} << QByteArray() << ownCams
        << AudioCandidateRule::GenericUsb << false << QByteArray("alsa_input.usb-digital") << -1 << 0;
    // Without "usb3" in its name this camera falls under the generic rule, yet it gets zvA, which
    // the plain "USB Video" rows above are refused.
    QTest::newRow("zv camera without usb3 may take the own input")
        << "ZV USB Video|2" << QStringList{zvA, genericUsb} << QByteArray() << ownCams << AudioCandidateRule::GenericUsb
        << false << QByteArray("alsa_input.usb-zv-a") << -1 << 0;
    QTest::newRow("webcam: video only") << "Integrated Camera|0" << QStringList{genericUsb, zvA} << QByteArray()
                                        << ownCams << AudioCandidateRule::None << false << QByteArray() << -1 << 0;
    // "uvc" alone earns no sound here, although the camera tests place the same name in tier 2.
    QTest::newRow("uvc webcam without usb: video only")
        << "HD UVC WebCam|4" << QStringList{genericUsb} << QByteArray() << ownCams << AudioCandidateRule::None << false
        << QByteArray() << -1 << 0;
    QTest::newRow("no audio inputs") << ownCam << QStringList() << QByteArray() << ownCams
                                     << AudioCandidateRule::OwnDevice << false << QByteArray() << -1 << 0;
    QTest::newRow("positional: first own camera, first input")
        << ownCam << twoOwnInputs << QByteArray() << ownCams << AudioCandidateRule::OwnDevice << false
        << QByteArray("alsa_input.usb-zv-a") << 0 << 0;
    QTest::newRow("positional: second own camera, second input")
        << "ZV USB3 Video|cam-b" << twoOwnInputs << QByteArray() << ownCams << AudioCandidateRule::OwnDevice << false
        << QByteArray("alsa_input.usb-zv-b") << 1 << 1;
    // Position 2 with two inputs wraps round: 2 % 2 = 0, which is zvA.
    QTest::newRow("positional: third own camera wraps to the first input")
        << "ZV USB3 Video|cam-c" << twoOwnInputs << QByteArray() << ownCams << AudioCandidateRule::OwnDevice << false
        << QByteArray("alsa_input.usb-zv-a") << 2 << 0;
    // cam-z is not in the list, and position 0 is used in place of a "not found" value.
    QTest::newRow("positional: camera not listed counts as first")
        << "ZV USB3 Video|cam-z" << twoOwnInputs << QByteArray() << ownCams << AudioCandidateRule::OwnDevice << false
        << QByteArray("alsa_input.usb-zv-a") << 0 << 0;
    // 'B' sorts before 'a' by character code, so cam-a and in-a both stand at 1. Ignoring case
    // would put both at 0 and still choose in-a, so only the index columns reveal the difference.
    QTest::newRow("positional: ids sort case-sensitively")
        << "ZV USB3 Video|cam-a" << QStringList{"ZV USB3 Audio|in-a", "ZV USB3 Audio|in-B"} << QByteArray()
        << QStringList{"ZV USB3 Video|cam-a", "ZV USB3 Video|cam-B"} << AudioCandidateRule::OwnDevice << false
        << QByteArray("in-a") << 1 << 1;
}

void TestAudioChoice::choice()
{
    QFETCH(QString, camera);
    QFETCH(QStringList, audioInputs);
    QFETCH(QByteArray, binding);
    QFETCH(QStringList, allCameras);
    QFETCH(AudioCandidateRule, rule);
    QFETCH(bool, bindingMissing);
    QFETCH(QByteArray, chosen);
    QFETCH(int, videoIndex);
    QFETCH(int, audioIndex);

    const CameraInfo cam = cameras({camera}).first();
    // The camera list goes in as a callback, so that it is built only if positions have to be
    // worked out.
    const AudioInputChoice c = chooseAudioInputForCamera(cam, inputs(audioInputs), binding,
                                                         [&] { return cameras(allCameras); });
    QCOMPARE(c.candidates.rule, rule);
    QCOMPARE(c.candidates.storedBindingMissing, bindingMissing);
    // The table has no column for hasChoice: an empty chosen id stands for "video only", and the
    // id of the result must then be empty as well.
    QCOMPARE(c.hasChoice, !chosen.isEmpty());
    QCOMPARE(c.choice.id, chosen);
    QCOMPARE(c.positional, videoIndex >= 0);
    // A failed QCOMPARE leaves the function, so from here c.positional agrees with the row and the
    // indexes are meaningful.
    if (c.positional) {
        QCOMPARE(c.pairing.videoIndex, videoIndex);
        QCOMPARE(c.pairing.audioIndex, audioIndex);
    }
}

void TestAudioChoice::awaitsInput_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QStringList>("audioInputs");
    QTest::addColumn<QByteArray>("binding");
    QTest::addColumn<bool>("awaits");
    const QString ownCam = "ZV USB3 Video|cam-a";
    QTest::newRow("own camera, its input listed") << ownCam << QStringList{zvA} << QByteArray() << false;
    QTest::newRow("own camera, no input of its kind yet") << ownCam << QStringList{builtIn} << QByteArray() << true;
    QTest::newRow("bound input not listed yet") << ownCam << QStringList{builtIn} << QByteArray("gone") << true;
    // The generic rule applies but found nothing, so USB sound that is listed later is still worth
    // waiting for.
    QTest::newRow("generic card, no usb sound yet") << "USB Video|1" << QStringList{builtIn} << QByteArray() << true;
    QTest::newRow("webcam: no sound expected")
        << "Integrated Camera|0" << QStringList{builtIn} << QByteArray() << false;
    // The binding decides here: the same webcam without one, in the row above, does not wait.
    QTest::newRow("webcam bound to an input not listed")
        << "Integrated Camera|0" << QStringList{builtIn} << QByteArray("gone") << true;
}

// Whether a camera left without sound at its open waits for its input to be listed.
void TestAudioChoice::awaitsInput()
{
    QFETCH(QString, camera);
    QFETCH(QStringList, audioInputs);
    QFETCH(QByteArray, binding);
    QFETCH(bool, awaits);
    // Only the collecting step runs; whether to wait is judged from the candidates alone, without
    // a choice or a camera list.
    const AudioCandidates c = collectAudioInputCandidates(cameras({camera}).first(), inputs(audioInputs), binding);
    QCOMPARE(awaitsAudioInput(c), awaits);
}

void TestAudioChoice::positionalPairingAsksForCamerasOnlyWhenNeeded()
{
    int calls = 0;
    const auto list = [&] {
        ++calls;
        return cameras({"ZV USB3 Video|cam-a"});
    };
    const CameraInfo cam{"cam-a", "ZV USB3 Video"};
    // Neither of these two calls needs positions: the first has a single own input, the second a
    // binding that is listed. The counter must therefore still be 0.
    chooseAudioInputForCamera(cam, inputs({zvA}), QByteArray(), list);
    chooseAudioInputForCamera(cam, inputs({zvA, zvB}), QByteArray("alsa_input.usb-zv-b"), list);
    QCOMPARE(calls, 0);
    // Two own inputs and no binding leave only the position to decide, so the cameras are asked
    // for, and exactly once.
    chooseAudioInputForCamera(cam, inputs({zvA, zvB}), QByteArray(), list);
    QCOMPARE(calls, 1);
}

void TestAudioChoice::decisionLog()
{
    QStringList log;
    capturedLog = &log;
    // The old handler is kept so that it can be put back; until then messages go to the list and
    // are not printed.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    chooseAudioInputForCamera({"cam-b", "ZV USB3 Video"}, inputs({zvB, zvA}), QByteArray("gone"), [] {
        return cameras({"ZV USB3 Video|cam-a", "ZV USB3 Video|cam-b"});
    });
    // The webcam has no candidates to pair, so an empty callback is enough.
    chooseAudioInputForCamera({"0", "Integrated Camera"}, inputs({genericUsb}), QByteArray(), {});
    // Undone before the comparison: a failing QCOMPARE returns at once and would leave the handler
    // installed with a pointer to a list that no longer exists.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;

    const QString tag = "[OrbelVideo::setupUvcAudioPlayback] ";
    // The first four lines come from the first call, the last from the webcam. cam-b is second of
    // two cameras and zvB second of two inputs, hence both indexes are 1. The whole list is
    // compared, so an added, missing or reordered line fails too.
    const QStringList expected{
        tag + "数据库中的输入音频已不在当前枚举，回退自动配对",
        tag + "规则 *ZV*usb3*video* → *ZV*USB3*Audio*，候选数: 2",
        tag + "多 ZV 设备自动映射: videoIndex= 1 audioIndex= 1",
        tag + "选用 USB 音频: ZV USB3 Audio id= alsa_input.usb-zv-b",
        tag + "无符合绑定规则的 USB 音频端点，仅视频",
    };
    QCOMPARE(log, expected);
}

void TestAudioChoice::uacEndpoint_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("likely");

    QTest::newRow("usb audio") << "USB Audio Device|x" << true;
    QTest::newRow("own input") << "ZV USB3 Audio|y" << true;
    // The description has neither word; both are found in the id, whatever their case.
    QTest::newRow("usb and audio only in the id") << "Capture|alsa_input.usb-ZV_Audio" << true;
    // The two words may come from different fields.
    QTest::newRow("usb in name, audio in id") << "USB Interface|hw-AUDIO-1" << true;
    // Not a likely endpoint, although the generic-card rule in choice_data() accepts an input with
    // such a name.
    QTest::newRow("usb digital without audio") << "USB Digital Interface|d" << false;
    QTest::newRow("built-in") << builtIn << false;
}

void TestAudioChoice::uacEndpoint()
{
    QFETCH(QString, input);
    QFETCH(bool, likely);
    QCOMPARE(isLikelyUsbUacAudioInputEndpoint(inputs({input}).first()), likely);
}

void TestAudioChoice::bindingText()
{
    // The last two bytes are not printable text, and 0xff never occurs in UTF-8, so the id
    // survives only if it is handled as bytes.
    const QByteArray id("alsa_input.usb-ZV\x01\xff");
    const QString text = audioBindingText(id);
    // Two lower-case hex digits per byte: 'a' gives 61, and 0x01 keeps its leading zero. The 19
    // bytes become 38 characters.
    QCOMPARE(text, QString("616c73615f696e7075742e7573622d5a5601ff"));
    QCOMPARE(audioInputIdFromBindingText(text), id);
    QCOMPARE(audioInputIdFromBindingText(text.toUpper()), id);
    // Empty stays empty in both directions, so "no binding" survives being stored and read back.
    QVERIFY(audioBindingText(QByteArray()).isEmpty());
    QVERIFY(audioInputIdFromBindingText(QString()).isEmpty());
}

// Runs the slots under a QCoreApplication, so no display is needed. The class is declared in this
// source file, so its generated moc code has to be included below it.
QTEST_GUILESS_MAIN(TestAudioChoice)
#include "tst_audio_choice.moc"
