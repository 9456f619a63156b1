#include "quor/runtime/context.hpp"

#include <vector>

namespace quor_runtime {
namespace {

// The innermost scope open on this thread. A plain pointer: opening and closing a scope is two
// stores, and a thread that opens none pays nothing.
thread_local const ContextScope* innermost = nullptr;

// Set while this thread formats its scopes, so that a check failing inside a formatter reports
// without them rather than formatting them again, and again.
thread_local bool rendering = false;

}  // namespace

ContextScope::ContextScope(Render render) noexcept
    : render_(render), outer_(std::exchange(innermost, this)) {}

ContextScope::~ContextScope() {
    innermost = outer_;
}

std::string context_lines() {
    if (rendering) {
        return {};
    }
    struct Rendering {
        Rendering() { rendering = true; }
        ~Rendering() { rendering = false; }
        Rendering(const Rendering&) = delete;
        Rendering& operator=(const Rendering&) = delete;
    } const guard;
    std::vector<std::string> texts;
    for (const ContextScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        try {
            texts.push_back(scope->render_(*scope));
        } catch (const std::exception& error) {
            texts.push_back(fmt::format("(the context could not be formatted: {})", error.what()));
        } catch (...) {
            texts.emplace_back("(the context could not be formatted)");
        }
    }
    std::string lines;
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        lines.append("context: ").append(*text).append("\n");
    }
    return lines;
}

}  // namespace quor_runtime
