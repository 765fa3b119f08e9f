// Fill rates of the two span fillers, for druml-tool bench and the benchmarks.
#pragma once
#include <cstdint>

struct RasterFillRates {
    double affineMpixelsPerSecond;
    double perspectiveMpixelsPerSecond;
    uint64_t pixelsPerTriangle;  // pixels of the test triangle each filler draws over and over
};

// Fills a large textured triangle with each filler for about the given time, into a
// RasterFrame of its own (the screen description is put back afterwards).
RasterFillRates MeasureRasterFillRates(double secondsPerFiller);

// The test scene of MeasureRasterFillRates, drawn count times into frame (320 x 200 bytes) with
// texture (65,536 bytes), SpanTarget being frame (a RasterFrame's pixels). Returns the pixels
// drawn per triangle.
uint64_t BenchFillAffine(uint8_t* frame, uint8_t* texture, uint32_t count);
uint64_t BenchFillPerspective(uint8_t* frame, uint8_t* texture, uint32_t count);
