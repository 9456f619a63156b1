// A file of tests on fixtures that CTest compiles as it is, where it must compile (public and
// protected steps, and a fixture without steps), and with each of these defined, where it must
// not, the compiler naming the fixture and the step its tests cannot call:
//   QUOR_PRIVATE_SET_UP            a private set_up
//   QUOR_PRIVATE_TEAR_DOWN         a private tear_down
//   QUOR_TEAR_DOWN_WITH_ARGUMENTS  a tear_down that takes an argument
//   QUOR_GOOGLETEST_SET_UP         a SetUp (GoogleTest's name) and no set_up
//   QUOR_GOOGLETEST_TEAR_DOWN      a TearDown (GoogleTest's name) and no tear_down
// A fixture with both names (the harness's step calling a helper named as GoogleTest's) compiles.

#include "quor/harness/fixture.hpp"
#include "quor/runtime/error.hpp"

namespace quor_compile_check::tiles {

struct OpenTileMap {
    quor_runtime::Result<void> set_up() { return {}; }
    void tear_down() {}
};

class GuardedTileMap {
protected:
    void set_up() {}
    quor_runtime::Result<void> tear_down() { return {}; }
};

struct PlainTileMap {
    int tiles = 0;
};

class SealedTileMap {
#ifdef QUOR_PRIVATE_SET_UP
    void set_up() {}
#endif
#ifdef QUOR_PRIVATE_TEAR_DOWN
    void tear_down() {}
#endif
};

struct CountedTileMap {
#ifdef QUOR_TEAR_DOWN_WITH_ARGUMENTS
    void tear_down(int expected_tiles) {
        (void)expected_tiles;
    }
#endif
};

class PortedTileMap {
protected:
#ifdef QUOR_GOOGLETEST_SET_UP
    void SetUp() {}
#endif
#ifdef QUOR_GOOGLETEST_TEAR_DOWN
    void TearDown() {}
#endif
};

struct BridgedTileMap {
    void set_up() { SetUp(); }
    void SetUp() {}
    void tear_down() { TearDown(); }
    void TearDown() {}
};

QUOR_TEST_F(OpenTileMap, opens) {
    return {};
}

QUOR_TEST_F(GuardedTileMap, guards) {
    return {};
}

QUOR_TEST_F(PlainTileMap, counts) {
    return {};
}

QUOR_TEST_F(SealedTileMap, seals) {
    return {};
}

QUOR_TEST_F(CountedTileMap, counts_at_the_end) {
    return {};
}

QUOR_TEST_F(PortedTileMap, ported) {
    return {};
}

QUOR_TEST_F(BridgedTileMap, bridged) {
    return {};
}

}  // namespace quor_compile_check::tiles
