#include "capture/jpeg_check.h"
#include "capture/capture_log.h"

#include <QDebug>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// The borders are looked for in a 256 x 128 window at the top-left corner and confirmed in the
// window of the same size at the bottom-right corner.
constexpr int kWinW = 256;
constexpr int kWinH = 128;
// A pixel is black when none of its channels is above 24: the black of limited-range video (16)
// with the noise of its JPEG coding still counts.
constexpr int kBlackMax = 24;
// The margin counts only when it stayed unchanged over this many rows (columns).
constexpr int kStableRun = 10;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

[[noreturn]] void exitToRecovery(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->recovery, 1);
}

// The brightest channel of each pixel of the two corner windows, row by row.
struct Corners
{
    int *topLeft;
    int *bottomRight;

    int tl(int x, int y) const { return topLeft[y * kWinW + x]; }
    int br(int x, int y) const { return bottomRight[y * kWinW + x]; }
};

void brightestChannels(const JSAMPLE *rgb, int *out)
{
    for (int x = 0; x < kWinW; ++x, rgb += 3)
        out[x] = std::max({rgb[0], rgb[1], rgb[2]});
}

// Reads every scanline, keeping the corner windows. False when libjpeg had to
// invent data (truncated or corrupt file).
bool readCorners(j_decompress_ptr cinfo, const Corners &c)
{
    const int width = int(cinfo->output_width);
    const int height = int(cinfo->output_height);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width) * cinfo->output_components, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, row, 1);
        if (y < kWinH)
            brightestChannels(row[0], c.topLeft + y * kWinW);
        if (y >= height - kWinH)
            brightestChannels(row[0] + (width - kWinW) * 3, c.bottomRight + (y - (height - kWinH)) * kWinW);
    }
    return cinfo->err->num_warnings == 0;
}

// Narrowest black margin from the left over the top 128 rows; set when stable for 10 rows.
void scanLeft(const Corners &c, image_blank_info *info)
{
    qCDebug(zvCapture) << "start vertical blank arear check";
    int m = kWinW, run = 0;
    for (int y = 0; y < kWinH; ++y) {
        int f = 0;
        while (f < kWinW && c.tl(f, y) <= kBlackMax)
            ++f;
        if (f < m) {
            m = f;
            run = 1;
            qCDebug(zvCapture) << "vert scan len changed:" << f;
        } else {
            ++run;
        }
    }
    qCDebug(zvCapture) << "left blank:" << m << ",same cnt:" << run;
    if (run >= kStableRun)
        info->left = m;
}

// The right border is taken equal to the left one and must be black in the bottom 128 rows.
void confirmRight(const Corners &c, image_blank_info *info)
{
    if (info->left < 1) {
        info->right = info->left;
        return;
    }
    qCDebug(zvCapture) << "check right arear check";
    for (int y = 0; y < kWinH; ++y)
        for (int x = kWinW - info->left; x < kWinW; ++x)
            if (c.br(x, y) > kBlackMax) {
                info->left = info->right = 0;
                qCDebug(zvCapture) << "right check failed";
                return;
            }
    info->right = info->left;
    qCDebug(zvCapture) << "right check success, blank left:" << info->left << ", right:" << info->right;
}

// Lowest black margin from the top over the left 256 columns; set when stable for 10 columns.
void scanTop(const Corners &c, image_blank_info *info)
{
    qCDebug(zvCapture) << "start horizon blank arear check";
    int m = kWinH, run = 0;
    for (int x = 0; x < kWinW; ++x) {
        int f = 0;
        while (f < kWinH && c.tl(x, f) <= kBlackMax)
            ++f;
        if (f < m) {
            m = f;
            run = 1;
            qCDebug(zvCapture) << "hori scan len changed:" << f;
        } else {
            ++run;
        }
    }
    qCDebug(zvCapture) << "top blank:" << m << ",same cnt:" << run;
    if (run >= kStableRun)
        info->top = m;
}

// The bottom border is taken equal to the top one and must be black in the right 256 columns.
void confirmBottom(const Corners &c, image_blank_info *info)
{
    if (info->top < 1) {
        info->bottom = info->top;
        return;
    }
    qCDebug(zvCapture) << "check bottom arear check";
    for (int y = kWinH - info->top; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x)
            if (c.br(x, y) > kBlackMax) {
                info->top = info->bottom = 0;
                qCDebug(zvCapture) << "bottom check failed";
                return;
            }
    info->bottom = info->top;
    qCDebug(zvCapture) << "bottom check success, blank top:" << info->top << ", bottom:" << info->bottom;
}

// Every libjpeg call here may leave through the error manager's recovery point.
bool measure(j_decompress_ptr cinfo, image_blank_info *info)
{
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    info->width = int(cinfo->output_width);
    info->height = int(cinfo->output_height);
    info->top = info->left = info->bottom = info->right = 0;
    qCDebug(zvCapture) << "Resolution:" << info->width << "x" << info->height;
    if (info->width < kWinW || info->height < kWinH)
        return false;

    const auto common = reinterpret_cast<j_common_ptr>(cinfo);
    const size_t bytes = sizeof(int) * kWinW * kWinH;
    const Corners c{static_cast<int *>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, bytes)),
                    static_cast<int *>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, bytes))};
    if (!readCorners(cinfo, c))
        return false;

    scanLeft(c, info);
    confirmRight(c, info);
    scanTop(c, info);
    confirmBottom(c, info);
    qCDebug(zvCapture) << "final blank:" << info->top << info->left << info->bottom << info->right;
    jpeg_finish_decompress(cinfo);
    return true;
}

}   // namespace

int jpeg_check(const char *path, image_blank_info *info)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "Can't open %s\n", path);
        return 1;
    }
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = exitToRecovery;
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    const bool ok = measure(&cinfo, info);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return ok ? 0 : 1;
}
