// nebulo-hostile-tiles FOLDER: writes the valid tile-compressed files of every algorithm to
// FOLDER/valid/ and the hostile files made from them (one or two keywords or bytes changed) to
// FOLDER/hostile/, for the hostile-set test, the benchmark and a look by hand.
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/HostileTiles.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: nebulo-hostile-tiles FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "valid");
    std::filesystem::create_directories(folder / "hostile");
    const auto valid = nebulo::fits::ValidTileFiles(folder.string());
    for (const auto& file : valid) nebulo::fits::WriteFile((folder / "valid" / (file.name + ".fz")).string(), file.bytes);
    const auto hostile = nebulo::fits::HostileTileFiles(valid);
    for (const auto& file : hostile) nebulo::fits::WriteFile((folder / "hostile" / (file.name + ".fz")).string(), file.bytes);
    std::cout << "wrote " << valid.size() << " valid and " << hostile.size() << " hostile files to " << folder.string() << "\n";
    return 0;
}
