/*
 * Thins a selection to every total-th test from the shard's index on: index 1 of 3 keeps positions
 * 1 and 4 of seven.
 */
#include "registry/sharding.hpp"

#include <utility>
#include <vector>

namespace quor_harness {

void keep_shard(Selection& selection, Shard shard) {
    std::vector<SelectedTest> kept;
    for (std::size_t position = shard.index; position < selection.tests.size();
         position += shard.total) {
        kept.push_back(selection.tests[position]);
    }
    selection.filtered_out += selection.tests.size() - kept.size();
    selection.tests = std::move(kept);
}

}  // namespace quor_harness
