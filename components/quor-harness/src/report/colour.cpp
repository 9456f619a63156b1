/*
 * Settles whether to colour; only Auto consults the sink, and it needs capture, a terminal and no
 * ban together.
 */
#include "report/colour.hpp"

namespace quor_harness {

bool colour_on(ColourChoice choice, const OutputSink& out, bool capture, bool colour_forbidden) {
    switch (choice) {
        case ColourChoice::Always: return true;
        case ColourChoice::Never: return false;
        case ColourChoice::Auto: return capture && out.is_terminal() && !colour_forbidden;
    }
    return false;
}

}  // namespace quor_harness
