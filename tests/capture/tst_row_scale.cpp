#include <QtTest>

#include "capture/row_scale.h"
#include "zv_test_main.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

// Bilinear at libyuv's sample positions: output j reads the input at 1.5 j + 0.25, rounded half up.
std::vector<uint8_t> reference(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> out(in.size() / 3 * 2);
    for (size_t j = 0; j < out.size(); ++j) {
        const double x = 1.5 * double(j) + 0.25;
        const size_t left = size_t(x);
        const double f = x - double(left);
        out[j] = uint8_t(std::floor(in[left] * (1 - f) + in[left + 1] * f + 0.5));
    }
    return out;
}

}   // namespace

class TestRowScale : public QObject
{
    Q_OBJECT

private slots:
    void twoThirds_data();
    void twoThirds();
};

void TestRowScale::twoThirds_data()
{
    QTest::addColumn<int>("width");
    // Shorter than one SIMD step, one step with its tail, steps and tails, real plane widths.
    for (int width : {3, 27, 30, 51, 75, 960, 1920, 3840})
        QTest::addRow("%d", width) << width;
}

// Noise, so that a tap taken from the wrong pixel or with the wrong weight shows; the bytes after
// the row's outputs stay untouched.
void TestRowScale::twoThirds()
{
    QFETCH(int, width);
    std::mt19937 random{uint32_t(width)};
    std::vector<uint8_t> in(static_cast<size_t>(width));
    for (auto &v : in)
        v = uint8_t(random());
    const std::vector<uint8_t> expected = reference(in);
    std::vector<uint8_t> out(expected.size() + 32, 0xA5);
    scaleRowTwoThirds(in.data(), out.data(), width);
    for (size_t j = 0; j < expected.size(); ++j)
        QVERIFY2(out[j] == expected[j],
                 qPrintable(QStringLiteral("output %1: %2, expected %3").arg(j).arg(out[j]).arg(expected[j])));
    for (size_t j = expected.size(); j < out.size(); ++j)
        QCOMPARE(out[j], uint8_t(0xA5));
}

ZV_TEST_MAIN(TestRowScale)
#include "tst_row_scale.moc"
