#pragma once
// A folder of the running test's own, for the files it writes:
//
//     const std::filesystem::path folder = quor_harness::temp_dir();
//     write_tiles(folder / "tiles.bin");
//
// Made on the first call of each try of the test, and the same folder on every later call of that
// try: `quor-{the test's name}-{six random characters}`, with every character of the name but
// ASCII letters, digits, '-', '_' and '.' shown as '_', in the folder that TEST_TMPDIR names
// (where Bazel wants a test's files) or else the system's (TMPDIR, or /tmp). Removed with all it
// holds when the test passes or is skipped; kept when it fails, and named in its output:
// "note: the test's folder is kept: {path}".
//
// Only on the test's own thread (not on a thread that the test started, which may use the path
// it is given): elsewhere, or when the folder cannot be made, the call aborts the test as a
// failed check does, saying why.

#include <filesystem>

namespace quor_harness {

[[nodiscard]] const std::filesystem::path& temp_dir();

}  // namespace quor_harness
