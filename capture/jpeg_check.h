#pragma once

// Black borders measured on a decoded frame, in pixels of that frame. A border of 0 means none was
// found or it was not confirmed; bottom and right are only ever 0 or equal to top and left.
struct image_blank_info
{
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Decodes the JPEG file at `path` (UTF-8) and measures its black borders into `info`.
// Returns 0 on success and 1 on failure: the file cannot be opened, libjpeg reports an error, the
// data is truncated or corrupt (libjpeg would fill in the missing part), the image is smaller than
// 256 x 128, or memory runs out. Once the header is decoded, `width` and `height` hold its size and
// the four borders are reset, so the borders never carry values from before the call.
int jpeg_check(const char *path, image_blank_info *info);
