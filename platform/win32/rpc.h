// UUID creation and its text form, the part of the RPC runtime that components use to
// name new objects.
#pragma once

#include "win32/types.h"

typedef long RPC_STATUS;
typedef unsigned char* RPC_CSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_UUID_NO_ADDRESS 1739L

// A random (version 4, variant 10) UUID from the kernel's random source.
RPC_STATUS UuidCreate(UUID* uuid);
// 36 lower-case characters and NUL in a block that RpcStringFreeA releases.
RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text);
// Releases the text and sets *text to null.
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);
