// Fuzz inputs become files: the routines under test take a path. The first byte of an input
// picks the file's name (so that extension and name rules are reached too); the rest is its
// content. Files live in a private folder on a RAM-backed file system when there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nebulo::fuzz {

// Writes the input's content to a file named by its first byte and gives the file's path.
std::string InputFile(const std::uint8_t* data, std::size_t size);

// Message boxes are recorded nowhere; one without words is a finding (the program aborts). Once
// per run, from the first input on.
void HookMessages();

} // namespace nebulo::fuzz
