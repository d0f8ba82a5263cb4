// The errors that Nebulo raises for a file it cannot read to its end or for arithmetic that
// cannot give a number. Each carries a message that the default error report shows to the user
// as it stands, so it says what is wrong in plain words.
#pragma once

#include <stdexcept>
#include <string>

namespace nebulo {

// Common base: everything Nebulo raises on purpose. what() is the user-facing message.
class NebuloError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that was opened could not deliver the bytes asked for (it ends too early, or the
// operating system reported a read error).
class InOutError : public NebuloError {
public:
    InOutError() : NebuloError("Read beyond end of file") {}
    using NebuloError::NebuloError;
};

// A compressed file whose compressed data cannot be decoded: a damaged gzip stream, a tile of a
// compressed image that does not decompress. The message names the file and carries the words
// of the library that found the damage.
class DamagedDataError : public NebuloError {
public:
    using NebuloError::NebuloError;
};

// A memory stream was asked for more bytes than it holds.
class StreamReadError : public NebuloError {
public:
    StreamReadError() : NebuloError("Stream read error") {}
    using NebuloError::NebuloError;
};

// Arithmetic that has no numeric result: a not-a-number value, or a value too large to be
// turned into a whole number.
class InvalidFloatOp : public NebuloError {
public:
    InvalidFloatOp() : NebuloError("Invalid floating point operation") {}
    using NebuloError::NebuloError;
};

// A division of a non-zero number by zero.
class FloatZeroDivide : public NebuloError {
public:
    FloatZeroDivide() : NebuloError("Floating point division by zero") {}
    using NebuloError::NebuloError;
};

// A result too large for the type it is stored in.
class FloatOverflow : public NebuloError {
public:
    FloatOverflow() : NebuloError("Floating point overflow") {}
    using NebuloError::NebuloError;
};

// A bitmap handed to the GUI toolkit that it cannot decode.
class InvalidBitmap : public NebuloError {
public:
    InvalidBitmap() : NebuloError("Bitmap image is not valid") {}
    using NebuloError::NebuloError;
};

// A picture too large to be shown (a frame far taller than wide is widened to a square).
class DisplayTooLarge : public NebuloError {
public:
    using NebuloError::NebuloError;
};

} // namespace nebulo
