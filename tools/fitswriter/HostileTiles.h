// Tile-compressed files for the tests, the fuzz seeds and the hostile set: valid ones of every
// algorithm (integer and floating-point images, tiles of rows and of blocks), and hostile ones
// made from them by changing one or two keywords of the table's header or bytes of its rows and
// heap, as an attacker or a damaged download would.
#pragma once

#include <string>
#include <vector>

namespace nebulo::fits {

struct TTileFile {
    std::string name;  // what it is, usable as a file name: "RICE_1-int16-rows", "...-ZTILE1=0"
    std::string bytes; // the whole file
    std::string algorithm;
};

// Valid tile-compressed files of the five algorithms, made by cfitsio in scratch (I, a folder
// that exists; its files are removed again).
std::vector<TTileFile> ValidTileFiles(const std::string& scratch);

// The hostile files made from valid (I). Each one's name tells the base and the damage.
std::vector<TTileFile> HostileTileFiles(const std::vector<TTileFile>& valid);

// Editing the table header of a tile-compressed file (an empty primary header, then the table):
// the card of keyword (in capitals) given value (as written from column 11: a number, 'text', T),
// added before END when the header has none and its last block has room. Gives false when it
// cannot.
bool SetTableCard(std::string& file, const std::string& keyword, const std::string& value);
// The card of keyword turned into a blank card; false when the header has none.
bool RemoveTableCard(std::string& file, const std::string& keyword);

// Where the table's parts stand in a tile-compressed file, from its header.
struct TTableLayout {
    std::size_t dataStart = 0; // the first row's first byte
    long long rowBytes = 0, rows = 0, pcount = 0, theap = 0;
    std::size_t HeapStart() const { return dataStart + static_cast<std::size_t>(theap); }
};
TTableLayout TableLayout(const std::string& file);

} // namespace nebulo::fits
