// imp_srand / imp_rand: x[n] = x[n-31] + x[n-3] (mod 2^32), output x[n] >> 1.
#include "ImpRandom.h"

#include <cstdint>

namespace {

struct LaggedState {
    uint32_t s[32];  // s[1] .. s[31]; s[0] unused
    int k;           // 1 .. 31
};

constexpr uint32_t step(LaggedState& st) {
    st.k = st.k + 1;
    if (st.k == 32) st.k = 1;
    int back = st.k - 3;
    if (back < 1) back += 31;
    st.s[st.k] += st.s[back];
    return st.s[st.k];
}

constexpr LaggedState seeded(int seed) {
    LaggedState st{};
    st.k = 3;
    st.s[1] = static_cast<uint32_t>(seed);
    for (int i = 2; i <= 31; ++i) st.s[i] = st.s[i - 1] * 1103515245u + 12345u;
    for (int i = 0; i < 310; ++i) step(st);
    return st;
}

// The load-time state is that of seed 1, computed by the compiler so that no
// initialisation order matters.
LaggedState g_state = seeded(1);

}  // namespace

void imp_srand(int seed) { g_state = seeded(seed); }

int imp_rand() { return static_cast<int>(step(g_state) >> 1); }
