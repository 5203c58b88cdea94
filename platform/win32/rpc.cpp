/*
 * Makes random UUIDs and formats them as text. The text lives in a malloc block that the caller
 * owns until it passes the pointer back to be freed.
 */
#include "win32/rpc.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

RPC_STATUS UuidCreate(UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_ARG;
    uint8_t b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is called
    // until all 16 are there.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return RPC_S_UUID_NO_ADDRESS;
        }
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 10
    // The fields are joined high byte first, so the text shows the bytes in the order of b, and
    // the version 4 leads its third group.
    uuid->Data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                  static_cast<uint32_t>(b[2]) << 8 | b[3];
    uuid->Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    uuid->Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    memcpy(uuid->Data4, b + 8, 8);
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
    if (!uuid || !text) return RPC_S_INVALID_ARG;
    char* s = static_cast<char*>(malloc(37));
    if (!s) return RPC_S_OUT_OF_MEMORY;
    const uint8_t* d = uuid->Data4;
    snprintf(s, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1, uuid->Data2, uuid->Data3, d[0],
             d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    *text = reinterpret_cast<RPC_CSTR>(s);
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
    if (!text) return RPC_S_INVALID_ARG;
    free(*text);
    *text = nullptr;
    return RPC_S_OK;
}
