// Times jpeg_check on a 3840x2160 frame saved the way the console saves it, against the floor:
// a plain libjpeg decode of the same file to RGB scanlines. Prints both medians and their ratio.
#include "capture/jpeg_check.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// A desktop in a 64-row letterbox: gradients, blocks and fine noise, so that the entropy
// decoding has realistic work to do.
QImage makeFrame()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(Qt::black);
    QRandomGenerator rng(7);
    for (int y = 64; y < 2160 - 64; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 3840; ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x / 15 + n) & 255, (y / 8 + n) & 255, ((x + y) / 23 + n) & 255);
        }
    }
    QPainter painter(&image);
    painter.setClipRect(0, 64, 3840, 2160 - 128);
    for (int i = 0; i < 200; ++i)
        painter.fillRect(int(rng.bounded(3600)), 64 + int(rng.bounded(1900)), 40 + int(rng.bounded(400)),
                         20 + int(rng.bounded(120)), QColor::fromRgb(rng.generate() | 0xff000000));
    // Grey next to the bars, so that no colour bleeds into them when the chroma is upsampled.
    painter.fillRect(0, 64, 3840, 16, Qt::gray);
    painter.fillRect(0, 2160 - 80, 3840, 16, Qt::gray);
    return image;
}

bool plainDecode(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The scan's debug lines would time the terminal, not the scan.
    QLoggingCategory::setFilterRules(QStringLiteral("zv.capture.debug=false"));

    QTemporaryDir dir;
    const QByteArray path = dir.filePath("stream.tmp").toUtf8();
    if (!makeFrame().save(QString::fromUtf8(path), "JPG")) {
        std::fprintf(stderr, "cannot write the test frame\n");
        return 1;
    }

    constexpr int kWarmUp = 3;
    constexpr int kRounds = 25;
    std::vector<double> decodeMs, scanMs;
    image_blank_info info;
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (!plainDecode(path.constData()))
            return 1;
        const double d = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        info = image_blank_info{};
        if (jpeg_check(path.constData(), &info) != 0) {
            std::fprintf(stderr, "jpeg_check failed\n");
            return 1;
        }
        const double s = double(t.nsecsElapsed()) / 1e6;
        if (i >= kWarmUp) {
            decodeMs.push_back(d);
            scanMs.push_back(s);
        }
    }
    const double floor = median(decodeMs);
    const double scan = median(scanMs);
    std::printf("jpeg_check 3840x2160 (%d rounds, medians)\n", kRounds);
    std::printf("  plain libjpeg decode: %.2f ms\n", floor);
    std::printf("  border scan:          %.2f ms (borders T%d L%d B%d R%d)\n", scan, info.top, info.left, info.bottom,
                info.right);
    std::printf("  ratio:                %.3f (goal <= 1.10)\n", scan / floor);
    return 0;
}
