// The two path operations the program needs: the extension and the name part of a path.
// On Windows a path's separators are "\" and the drive colon; elsewhere only "/" is one
// (":" is an ordinary character of a file name there).
#pragma once

#include <string>
#include <string_view>

namespace nebulo {

#ifdef _WIN32
inline constexpr std::string_view kPathDelimiters = "\\:";
inline constexpr char kDirectorySeparator = '\\';
#else
inline constexpr std::string_view kPathDelimiters = "/";
inline constexpr char kDirectorySeparator = '/';
#endif

// The text from the last "." to the end, dot included, provided no separator follows the dot;
// otherwise the empty text.
inline std::string ExtractFileExt(std::string_view path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    if (path.find_first_of(kPathDelimiters, dot) != std::string_view::npos) return {};
    return std::string(path.substr(dot));
}

// The text behind the last separator (the whole path when there is none).
inline std::string ExtractFileName(std::string_view path)
{
    const auto sep = path.find_last_of(kPathDelimiters);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// A directory and a name joined with one separator (none added when the directory already
// ends with one).
inline std::string JoinPath(std::string_view directory, std::string_view name)
{
    std::string path(directory);
    if (!path.empty() && path.back() != kDirectorySeparator) path += kDirectorySeparator;
    path += name;
    return path;
}

} // namespace nebulo
