#pragma once
// std::chrono's durations, for a test's time limit and a property's, without the rest of <chrono>
// (its calendar, time zones and formatting), which a file of tests would otherwise pay for in every
// build. libstdc++ keeps the durations and clocks in a header of their own.

#if __has_include(<bits/chrono.h>)
#include <bits/chrono.h>  // IWYU pragma: export
#else
#include <chrono>  // IWYU pragma: export
#endif
