// Writes the seeds of the tile-compressed image target, one folder a family of cfitsio's
// algorithms (FOLDER/RICE_1, GZIP_1, GZIP_2, HCOMPRESS_1, PLIO_1): the valid files of each
// (integer and floating-point images, tiles of rows and of blocks, quantized floating-point
// values), and each with two of its keywords at the edge of what is accepted.
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/HostileTiles.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: nebulo-tile-seeds FOLDER\n";
        return 2;
    }
    using namespace nebulo::fits;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int count = 0;
    for (const TTileFile& file : ValidTileFiles(folder.string())) {
        const std::filesystem::path family = folder / file.algorithm;
        std::filesystem::create_directories(family);
        WriteFile((family / (file.name + ".fz")).string(), file.bytes);
        // Tiles wider than the image, and a block size of 16.
        std::string edge = file.bytes;
        if (SetTableCard(edge, "ZTILE1", "1000000") && (file.algorithm != "RICE_1" || SetTableCard(edge, "ZVAL1", "16")))
            WriteFile((family / (file.name + "-edge.fz")).string(), edge);
        count += 2;
    }
    std::cout << "wrote " << count << " seeds to " << folder.string() << "\n";
    return 0;
}
