// nebulo-bench-cfitsio FILE [OUT.bmp]
//
// The peer to beat. This is NOT part of Nebulo: it is our own rendition of what a competent C
// programmer would write with cfitsio to show a FITS frame the way Nebulo does, so that
// bench/compare can time Nebulo against the standard library doing the same kind of work. It is
// written plainly, with cfitsio's usual calls, neither slowed down nor tuned:
//
//   1. read the primary image with cfitsio: integer data as unsigned 16-bit (TUSHORT, cfitsio
//      applies BZERO/BSCALE and clips), floating-point data as float (TFLOAT), then shifted by
//      the minimum when it is negative and clamped into 0..65535;
//   2. a 65536-bin histogram of the 16-bit image and the levels at the 1st and 99th percentile
//      (the first value whose cumulative count times 100 exceeds N, and N times 99);
//   3. a 256-grey lookup table between the two levels;
//   4. nearest-neighbour scaling by the zoom of the frame's width (below 290 columns 1.0, up to
//      499 1.1, up to 749 0.5, up to 999 0.45, from 1000 on 0.4; a landscape frame is shown 3/4
//      as high as wide, a portrait frame is widened to a square) into an 8-bit BMP with a
//      256-entry grey palette, built in memory: 1078 bytes of headers and palette, rows bottom-up,
//      width a multiple of 4;
//   5. the BMP written to OUT.bmp when it is given. One line of summary goes to standard output.
#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Fail(const char* what, int status)
{
    std::fprintf(stderr, "nebulo-bench-cfitsio: %s\n", what);
    if (status != 0) fits_report_error(stderr, status);
    std::exit(1);
}

void* Allocate(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (p == nullptr) Fail("out of memory", 0);
    return p;
}

// Reads the primary image into a new array of width * height unsigned 16-bit values.
unsigned short* ReadImage(const char* path, long* width, long* height)
{
    fitsfile* fptr = nullptr;
    int status = 0;
    if (fits_open_image(&fptr, path, READONLY, &status)) Fail("cannot open the image", status);

    int type = 0, naxis = 0;
    long naxes[2] = {0, 0};
    if (fits_get_img_equivtype(fptr, &type, &status) || fits_get_img_dim(fptr, &naxis, &status) ||
        fits_get_img_size(fptr, 2, naxes, &status))
        Fail("cannot read the image header", status);
    if (naxis != 2 || naxes[0] < 1 || naxes[1] < 1) Fail("not a two-dimensional image", 0);

    const size_t n = static_cast<size_t>(naxes[0]) * static_cast<size_t>(naxes[1]);
    const auto count = static_cast<LONGLONG>(n);
    auto* image = static_cast<unsigned short*>(Allocate(n * sizeof(unsigned short)));
    int anynul = 0;

    if (type != FLOAT_IMG && type != DOUBLE_IMG) {
        unsigned short nulval = 0;
        fits_read_img(fptr, TUSHORT, 1, count, &nulval, image, &anynul, &status);
        if (status == NUM_OVERFLOW) status = 0; // values outside 0..65535 were clipped: fine for display
    } else {
        auto* values = static_cast<float*>(Allocate(n * sizeof(float)));
        float nulval = 0.0f;
        fits_read_img(fptr, TFLOAT, 1, count, &nulval, values, &anynul, &status);
        if (status == 0) {
            float minimum = values[0];
            for (size_t i = 1; i < n; ++i)
                if (values[i] < minimum) minimum = values[i];
            const float shift = minimum < 0.0f ? -minimum : 0.0f;
            for (size_t i = 0; i < n; ++i) {
                const float v = values[i] + shift;
                if (!(v > 0.0f)) image[i] = 0; // also NaN
                else if (v >= 65535.0f) image[i] = 65535;
                else image[i] = static_cast<unsigned short>(v);
            }
        }
        std::free(values);
    }
    if (status != 0) Fail("cannot read the image data", status);

    fits_close_file(fptr, &status);
    *width = naxes[0];
    *height = naxes[1];
    return image;
}

// The levels at the 1st and 99th percentile of a 65536-bin histogram.
void Levels(const unsigned short* image, size_t n, unsigned* low, unsigned* high)
{
    auto* histogram = static_cast<unsigned*>(std::calloc(65536, sizeof(unsigned)));
    if (histogram == nullptr) Fail("out of memory", 0);
    for (size_t i = 0; i < n; ++i) histogram[image[i]]++;

    const unsigned long long total = n;
    unsigned long long cumulative = 0;
    bool lowFound = false;
    *low = *high = 65535;
    for (unsigned v = 0; v < 65536; ++v) {
        cumulative += histogram[v];
        if (!lowFound && cumulative * 100 > total) {
            *low = v;
            lowFound = true;
        }
        if (cumulative * 100 > total * 99) {
            *high = v;
            break;
        }
    }
    std::free(histogram);
}

// Grey 0 at and below the low level, 255 at and above the high level, a straight ramp between.
void GreyTable(unsigned low, unsigned high, unsigned char* table)
{
    for (unsigned v = 0; v < 65536; ++v) {
        if (v <= low) table[v] = 0;
        else if (v >= high) table[v] = 255;
        else table[v] = static_cast<unsigned char>((v - low) * 255 / (high - low));
    }
}

float ZoomForWidth(long width)
{
    if (width < 290) return 1.0f;
    if (width < 500) return 1.1f;
    if (width < 750) return 0.5f;
    if (width < 1000) return 0.45f;
    return 0.4f;
}

void Put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, unsigned v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// The display bitmap: nearest-neighbour scaled, grey-mapped, as a whole BMP file in memory.
unsigned char* RenderBmp(const unsigned short* image, long width, long height, const unsigned char* table,
                         size_t* bmpSize, long* shownWidth, long* shownHeight)
{
    const double zoom = ZoomForWidth(width);
    const double columnFactor = height > width ? static_cast<double>(height) / static_cast<double>(width) : 1.0;
    const double rowFactor = height < width ? static_cast<double>(width) / static_cast<double>(height) * 0.75 : 1.0;
    long displayWidth = static_cast<long>(static_cast<double>(width) * zoom * columnFactor);
    long displayHeight = static_cast<long>(static_cast<double>(height) * zoom * rowFactor);
    if (displayWidth < 4) displayWidth = 4;
    if (displayHeight < 1) displayHeight = 1;
    const long stride = displayWidth - displayWidth % 4; // rows need no padding

    const size_t pixels = static_cast<size_t>(stride) * static_cast<size_t>(displayHeight);
    *bmpSize = 1078 + pixels;
    auto* bmp = static_cast<unsigned char*>(Allocate(*bmpSize));
    std::memset(bmp, 0, 54);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp + 2, static_cast<unsigned>(*bmpSize));
    Put32(bmp + 10, 1078);
    Put32(bmp + 14, 40);
    Put32(bmp + 18, static_cast<unsigned>(stride));
    Put32(bmp + 22, static_cast<unsigned>(displayHeight));
    Put16(bmp + 26, 1);
    Put16(bmp + 28, 8);
    Put32(bmp + 34, static_cast<unsigned>(pixels));
    for (unsigned i = 0; i < 256; ++i) {
        unsigned char* entry = bmp + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
        entry[3] = 0;
    }

    // Source column of each display column, computed once.
    auto* sourceColumn = static_cast<long*>(Allocate(static_cast<size_t>(stride) * sizeof(long)));
    for (long x = 0; x < stride; ++x) sourceColumn[x] = x * width / displayWidth;

    for (long y = 0; y < displayHeight; ++y) {
        const unsigned short* source = image + static_cast<size_t>(y * height / displayHeight) * static_cast<size_t>(width);
        unsigned char* row = bmp + 1078 + static_cast<size_t>(displayHeight - 1 - y) * static_cast<size_t>(stride);
        for (long x = 0; x < stride; ++x) row[x] = table[source[sourceColumn[x]]];
    }
    std::free(sourceColumn);
    *shownWidth = stride;
    *shownHeight = displayHeight;
    return bmp;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: nebulo-bench-cfitsio FILE [OUT.bmp]\n");
        return 2;
    }
    long width = 0, height = 0;
    unsigned short* image = ReadImage(argv[1], &width, &height);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);

    unsigned low = 0, high = 0;
    Levels(image, n, &low, &high);

    static unsigned char table[65536];
    GreyTable(low, high, table);

    size_t bmpSize = 0;
    long shownWidth = 0, shownHeight = 0;
    unsigned char* bmp = RenderBmp(image, width, height, table, &bmpSize, &shownWidth, &shownHeight);

    if (argc == 3) {
        FILE* out = std::fopen(argv[2], "wb");
        if (out == nullptr || std::fwrite(bmp, 1, bmpSize, out) != bmpSize || std::fclose(out) != 0)
            Fail("cannot write the bitmap", 0);
    }
    std::printf("%ldx%ld levels %u..%u bitmap %ldx%ld\n", width, height, low, high, shownWidth, shownHeight);
    std::free(bmp);
    std::free(image);
    return 0;
}
