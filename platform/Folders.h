// Folders and paths as the system has them: names are bytes. A name need not be valid text in
// any encoding (a name with a Latin-1 "é" copied from an old disk), so the browsing components
// keep every name and path as the bytes the system gave, from the listing to the open call, and
// turn them into text only to show them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nebulo {

// The process's current directory; "/" when the system cannot tell it.
std::string WorkingDirectory();

// path made absolute against the current directory and cleaned by its text alone (links are not
// resolved): empty and "." parts dropped, ".." takes away the part before it (never above the
// root), no "/" at the end except for the root "/" itself. Every other byte stays as it stands.
std::string AbsolutePath(std::string_view path);

// The folder that holds an absolute, clean path: the text up to its last "/"; "/" for the root
// and for the names in it.
std::string ParentPath(std::string_view path);

// What a path names, as the system tells it after following links.
enum class TPathKind {
    Folder,
    File,  // a plain file
    Other, // a FIFO, socket or device
};

// The kind of what path names (O: kind). Gives 0, or the system's error code (errno) when the
// path names nothing that can be looked at (ENOENT, EACCES, ...); kind is then untouched.
int PathKind(const std::string& path, TPathKind& kind);

// 0 when folder can be listed, else the system's error code.
int CanListFolder(const std::string& folder);

// The absolute name that the lists show for path (I: a path that exists, relative ones against
// the current directory): path cleaned by its text (AbsolutePath) where that names the same file
// as path does, else its real path with every link resolved. After a link, ".." leads out of the
// folder linked to, which the text alone cannot tell, and the lists must show the very file
// that was named. The cleaned text when the system can tell neither.
std::string ShownName(const std::string& path);

enum class TEntryKind {
    Files,   // plain files, and symbolic links to plain files
    Folders, // folders, and symbolic links to folders
};

// The names (bytes, without the folder) of the entries of folder of that kind, in the order the
// system lists them. Left out: names beginning with "." (hidden ones, "." and ".."), and for
// Files everything that is not a plain file: FIFOs, sockets, devices, dangling links. A folder
// that cannot be read gives no names; an entry that vanishes meanwhile is left out.
std::vector<std::string> ListFolder(const std::string& folder, TEntryKind kind);

} // namespace nebulo
