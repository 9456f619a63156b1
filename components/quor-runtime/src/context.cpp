/*
 * Links the context scopes of a thread into a list through its thread state, and renders them as
 * text when a check fails. Scopes must end in reverse order of their creation, since each one puts
 * back the scope that it found.
 */
#include "quor/runtime/context.hpp"

#include <vector>

#include "thread_state.hpp"

namespace quor_runtime {

ContextScope::ContextScope(Render render) noexcept
    : render_(render), outer_(std::exchange(current_thread.innermost_context, this)) {}

ContextScope::~ContextScope() {
    current_thread.innermost_context = outer_;
}

std::string context_lines() {
    // A check failing inside a formatter reports without the scopes rather than formatting them
    // again, and again.
    if (current_thread.rendering_context) {
        return {};
    }
    // Clears the flag on every way out, even when an allocation throws.
    struct Rendering {
        Rendering() { current_thread.rendering_context = true; }
        ~Rendering() { current_thread.rendering_context = false; }
        Rendering(const Rendering&) = delete;
        Rendering& operator=(const Rendering&) = delete;
    } const guard;
    std::vector<std::string> texts;
    for (const ContextScope* scope = current_thread.innermost_context; scope != nullptr;
         scope = scope->outer_) {
        // A formatter that throws costs only its own line, and the other scopes are still shown.
        try {
            texts.push_back(scope->render_(*scope));
        } catch (const std::exception& error) {
            texts.push_back(fmt::format("(the context could not be formatted: {})", error.what()));
        } catch (...) {
            texts.emplace_back("(the context could not be formatted)");
        }
    }
    std::string lines;
    // The walk went from the innermost scope outwards, so reading backwards puts the outermost
    // first.
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        lines.append("context: ").append(*text).append("\n");
    }
    return lines;
}

}  // namespace quor_runtime
