// A folder's frames as the viewer's file list shows them under its FITS filter, without the
// toolkit: the names that match the filter's mask, in the list's order. nebulo-info's table of a
// night takes a folder's frames from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nebulo {

// The file list's FITS filter: the endings of FITS frames, also gzipped, and tile-compressed files.
inline constexpr const char* kFitsMask = "*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz";

// Whether name (bytes) matches mask (I: wildcard patterns separated by ";", "*" any run of
// characters, "?" one; letter case ignored; a pattern ending in ".*" also matches the names
// without that ending; an empty mask matches every name), the name read as the list shows it:
// UTF-8 where its bytes are, each other byte a Latin-1 character.
bool NameMatchesMask(std::string_view name, std::string_view mask);

// Sorts names (I/O, bytes) as the file list does: by their texts with letter case ignored, then
// by their texts, then by their bytes. Case is ignored for the letters of ASCII and Latin-1
// (the list's own rule also folds other scripts' letters).
void SortListedNames(std::vector<std::string>& names);

// The plain files of folder (I) that match mask, sorted as the list shows them (O: names, bytes
// without the folder). Hidden names and what is not a plain file are left out, as the list
// leaves them out.
std::vector<std::string> ListFrames(const std::string& folder, std::string_view mask = kFitsMask);

} // namespace nebulo
