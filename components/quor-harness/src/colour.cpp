/*
 * Resolves the colour choice to a yes or no for one output sink.
 */
#include "colour.hpp"

namespace quor_harness {

bool colour_on(ColourChoice choice, const OutputSink& out, bool capture,
               const Environment& environment) {
    switch (choice) {
        case ColourChoice::Always: return true;
        case ColourChoice::Never: return false;
        case ColourChoice::Auto: {
            const auto no_colour = environment.get(no_colour_variable);
            // An unset TERM compares unequal to "dumb", so it does not rule colour out.
            return capture && out.is_terminal() && (!no_colour || no_colour->empty())
                   && environment.get(terminal_type_variable) != "dumb";
        }
    }
    return false;
}

}  // namespace quor_harness
