// nebulo-stars-probe [--list] FILE: reads FILE through the selection road (the viewer's view,
// colour for a Bayer mosaic, the samples kept) and prints its star measures; with --list, one
// line per counted star after them. A test tool: the peer comparison runs it.
#include "app/flow/NightTable.h"
#include "app/flow/SelectionFlow.h"
#include "imaging/StarMeasures.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    bool list = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) list = true;
        else path = argv[i];
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: nebulo-stars-probe [--list] FILE\n");
        return 2;
    }
    using namespace nebulo;
    try {
        TSelection selection;
        RunSelection(path, selection, true, TView::Auto, nullptr, true);
        if (selection.outcome != TSelectionOutcome::Shown) {
            std::fprintf(stderr, "nebulo-stars-probe: %s: not shown\n", path);
            return 1;
        }
        const TStarFrame frame = StarFrameOf(selection);
        TStarMeasures m;
        MeasureStars(frame, m);
        std::printf("size %d %d\nsuperpixels %d\nbackground %.6g\nnoise %.6g\nstars %llu\nhfr %.4f\nfwhm %.4f\nelongation %.4f\n",
                    frame.width, frame.height, m.superpixels ? 1 : 0, m.background, m.noise,
                    static_cast<unsigned long long>(m.stars), m.hfr, m.fwhm, m.elongation);
        if (list) {
            for (const TMeasuredStar& s : m.measured)
                std::printf("star %.3f %.3f flux %.6g snr %.2f hfr %.4f fwhm %.4f elongation %.4f used %d\n", s.x, s.y, s.flux,
                            s.snr, s.hfr, s.fwhm, s.elongation, s.used ? 1 : 0);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nebulo-stars-probe: %s: %s\n", path, error.what());
        return 1;
    }
    return 0;
}
