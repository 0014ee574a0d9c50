#pragma once

#include <cstdint>

// One row of 8-bit samples scaled to two thirds of its width, bilinear at the positions libyuv's
// filter samples (each output pixel a 3:1 blend of its two nearest inputs), so a plane scaled
// this way matches libyuv's own bilinear scaling at that ratio. inWidth is a multiple of 3.
void scaleRowTwoThirds(const uint8_t *in, uint8_t *out, int inWidth);

// The same without SIMD, for the part of a row too short for it and for processors without it.
void scaleRowTwoThirdsPlain(const uint8_t *in, uint8_t *out, int inWidth);
