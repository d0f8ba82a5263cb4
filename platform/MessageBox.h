// Modal message boxes as a hook. The imaging code calls ShowMessageBox; the viewer installs a
// hook that shows a real modal box with one OK button, nebulo-info one that writes to standard
// error, and tests one that records what would have been shown.
#pragma once

#include <functional>
#include <string>

namespace nebulo {

enum class MessageKind { Error, Information };

using MessageHook = std::function<void(const std::string& text, MessageKind kind)>;

// Shows text in a modal message box of the given kind and returns when the user has closed it.
// Without an installed hook the text goes to standard error.
void ShowMessageBox(const std::string& text, MessageKind kind);

// Installs hook (an empty one restores the default) and gives back the one it replaces.
MessageHook SetMessageHook(MessageHook hook);

} // namespace nebulo
