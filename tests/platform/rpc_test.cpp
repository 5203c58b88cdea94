// UUID creation and text.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "win32/rpc.h"

TEST(Uuid, RandomVersionFourInLowerCaseText) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        UUID u;
        ASSERT_EQ(RPC_S_OK, UuidCreate(&u));
        // The top four bits of Data3 hold the version and the top two bits of Data4[0] the
        // variant. In the text they show at positions 14 and 19, so the latter can only be 8, 9, a
        // or b.
        EXPECT_EQ(0x4000, u.Data3 & 0xF000);
        EXPECT_EQ(0x80, u.Data4[0] & 0xC0);
        RPC_CSTR text = nullptr;
        ASSERT_EQ(RPC_S_OK, UuidToStringA(&u, &text));
        const std::string s(reinterpret_cast<char*>(text));
        ASSERT_EQ(36u, s.size());
        for (size_t k = 0; k < s.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ('-', s[k]);
            else
                EXPECT_TRUE(strchr("0123456789abcdef", s[k])) << s;
        }
        EXPECT_EQ('4', s[14]);
        EXPECT_TRUE(strchr("89ab", s[19])) << s;
        seen.insert(s);
        EXPECT_EQ(RPC_S_OK, RpcStringFreeA(&text));
        EXPECT_EQ(nullptr, text);
    }
    EXPECT_EQ(64u, seen.size());

    // The first three fields print as whole numbers, highest digits first, while Data4 prints byte
    // by byte, with its first two bytes, a1 and 65, before the last hyphen.
    const UUID fixed{0x0f8fad5b, 0xd9cb, 0x469f, {0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e}};
    RPC_CSTR text = nullptr;
    ASSERT_EQ(RPC_S_OK, UuidToStringA(&fixed, &text));
    EXPECT_STREQ("0f8fad5b-d9cb-469f-a165-70867728950e", reinterpret_cast<char*>(text));
    RpcStringFreeA(&text);
    EXPECT_EQ(RPC_S_INVALID_ARG, UuidCreate(nullptr));
    EXPECT_EQ(RPC_S_INVALID_ARG, UuidToStringA(&fixed, nullptr));
}
