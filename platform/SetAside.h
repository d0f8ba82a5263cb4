// Setting frames aside: a bad frame is moved into a folder "rejected" beside it, and can be put
// back. Nothing is ever deleted or overwritten, and nothing is copied: each file is renamed
// within its own file system, so that its bytes, times, permissions and owner stay as they are,
// and a symbolic link is moved as the link itself. Names are bytes (see Folders.h): any name the
// system allows is moved as it stands, spaces, newlines, leading dashes and bytes that are no
// UTF-8 included.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nebulo {

// The name of the folder, inside a file's own folder, that takes the files set aside.
inline constexpr const char* kRejectedFolder = "rejected";

// One file moved: from its old path to its path in the rejected folder. Both are made of the
// folder as the caller named it ("" for a bare name: the current directory) and the name.
struct TSetAsideMove {
    std::string from;
    std::string to;
    bool operator==(const TSetAsideMove&) const = default;
};
using TSetAsideMoves = std::vector<TSetAsideMove>;

// The name that file name (I: bytes) takes in the rejected folder when it is the number-th
// file of that name there: name itself for 1, else " (number)" before its extension, so
// "m51.fit" becomes "m51 (2).fit". The extension is the last ".xxx" of the name, or one of the
// compressed FITS endings (".fits.gz", ".fit.gz", ".fts.gz" and the same with ".fz", in any
// letter case) as a whole; a dot that begins the name starts no extension, so ".flat" becomes
// ".flat (2)"; a name without extension gets the number at its end.
std::string NumberedName(std::string_view name, int number);

// Moves each file of paths (I) into the folder "rejected" of its own folder, made when missing
// (mode 0777 less the umask). A name already taken there gets the next free number (see
// NumberedName). Every file is checked before the first one moves, and either all of them
// move, or none: nothing moves when one of them
// - does not exist, is a folder (or a link to one) or not a plain file or a symbolic link;
// - lies on another file system than its folder (a mount of its own: only a copy could move it);
// - has a folder that cannot be written (no permission, a read-only file system);
// - has a "rejected" that is no folder: a file, or a symbolic link (which may lead anywhere);
//   or a "rejected" folder on another file system, or one that cannot be written;
// - would need a numbered name longer than the file system allows.
// A move that still fails (the file system refuses it, a race with another program) puts the
// files moved before it back in their places. A path named twice moves once.
// Gives true with moved (O) listing the moves in the order of paths and message (O) empty; or
// false with message saying, for a user, which file or folder stopped it and why, and moved
// listing the files that could not be put back after such a failure (normally none).
bool SetAside(const std::vector<std::string>& paths, TSetAsideMoves& moved, std::string& message);

// Moves the files of moves (I: a SetAside result) back to their old names, the last one first,
// where the old name is still free (it is never overwritten). A file whose old name is taken,
// or that is no longer where it was put, stays where it is; message (O) names each of them and
// why. The rejected folders stay, empty or not. Gives true when every file went back, with
// restored (O) listing the moves undone.
bool PutBack(const TSetAsideMoves& moves, TSetAsideMoves& restored, std::string& message);

// For tests: how the moves are made, and a move made to fail as a file system can refuse one.
struct TMoveTrial {
    // Moves by link() and unlink(), the way taken where the file system has no rename that
    // refuses to overwrite, instead of renameat2 with RENAME_NOREPLACE.
    bool links = false;
    // The move (0-based, counting the moves into a rejected folder of each SetAside call) that
    // fails with error, an errno value; -1 for none.
    int failAt = -1;
    int error = 0;
    // Runs just before that move fails, as another program would meanwhile.
    std::function<void()> meanwhile;
};
void SetMoveTrial(const TMoveTrial& trial);

} // namespace nebulo
