/*
 * Passes each message to the one hook held for the process, or to standard error while that is
 * empty.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <utility>

namespace nebulo {

namespace {
MessageHook& CurrentHook()
{
    // Built on first use, so it is ready even during static initialisation.
    static MessageHook hook;
    return hook;
}
} // namespace

void ShowMessageBox(const std::string& text, MessageKind kind)
{
    if (const auto& hook = CurrentHook()) {
        hook(text, kind);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", kind == MessageKind::Error ? "Error" : "Information", text.c_str());
}

MessageHook SetMessageHook(MessageHook hook) { return std::exchange(CurrentHook(), std::move(hook)); }

} // namespace nebulo
