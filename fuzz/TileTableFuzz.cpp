// Fuzz target: tile-compressed images. The input is a whole .fz file (an empty primary header of
// one block, then the compressed image's table). Its table is checked on its own (CheckTileTable
// may only return or raise DamagedDataError with a message), then the file goes the whole road of
// a selection as frame.fz, where the checked table reaches cfitsio. Anything but a shown frame or
// one of Nebulo's own errors with a message is a finding.
#include "app/flow/SelectionFlow.h"
#include "fuzz/FuzzFile.h"
#include "platform/Errors.h"
#include "platform/FitsFacts.h"
#include "platform/TileTable.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nebulo::fuzz::HookMessages();

    if (size > nebulo::kFitsBlock) {
        try {
            nebulo::CheckTileTable(std::span(data + nebulo::kFitsBlock, size - nebulo::kFitsBlock), "frame.fz");
        } catch (const nebulo::DamagedDataError& e) {
            if (!std::string_view(e.what()).starts_with("The tile-compressed image of frame.fz cannot be decompressed: ")) std::abort();
        }
    }

    // The first byte of a fuzz file picks its name: 9 is frame.fz (see FuzzFile.cpp).
    std::vector<std::uint8_t> named(size + 1);
    named[0] = 9;
    if (size > 0) std::memcpy(named.data() + 1, data, size);
    const std::string path = nebulo::fuzz::InputFile(named.data(), named.size());
    nebulo::TSelection selection;
    try {
        nebulo::RunSelection(path, selection, true, nebulo::TView::Auto);
    } catch (const nebulo::NebuloError& e) {
        if (std::strlen(e.what()) == 0) std::abort();
    }
    return 0;
}
