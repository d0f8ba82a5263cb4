// nebulo-bench-cfitsio-read FILE
//
// The peer of a compressed frame: cfitsio's own read of the file's first image (for a
// tile-compressed image, its decompression) into an array of unsigned 16-bit values, the usual
// way (fits_open_image, fits_read_img with TUSHORT). Not part of Nebulo. Prints the image's size
// and the sum of its values, so that the read cannot be left out.
#include <fitsio.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nebulo-bench-cfitsio-read FILE\n");
        return 2;
    }
    fitsfile* file = nullptr;
    int status = 0, naxis = 0;
    long axes[2] = {0, 0};
    if (fits_open_image(&file, argv[1], READONLY, &status) || fits_get_img_dim(file, &naxis, &status) ||
        fits_get_img_size(file, 2, axes, &status) || naxis < 2) {
        std::fprintf(stderr, "nebulo-bench-cfitsio-read: cannot open the image\n");
        if (status != 0) fits_report_error(stderr, status);
        return 1;
    }
    const size_t n = static_cast<size_t>(axes[0]) * static_cast<size_t>(axes[1]);
    auto* image = static_cast<unsigned short*>(std::malloc(n * sizeof(unsigned short)));
    if (image == nullptr) return 1;
    unsigned short undefined = 0;
    int any = 0;
    fits_read_img(file, TUSHORT, 1, static_cast<LONGLONG>(n), &undefined, image, &any, &status);
    if (status == NUM_OVERFLOW) status = 0;
    if (status != 0) {
        fits_report_error(stderr, status);
        return 1;
    }
    fits_close_file(file, &status);
    unsigned long long sum = 0;
    for (size_t i = 0; i < n; ++i) sum += image[i];
    std::printf("%ldx%ld sum %llu\n", axes[0], axes[1], sum);
    std::free(image);
    return 0;
}
