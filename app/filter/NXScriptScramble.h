#pragma once
// The one-byte key that filter scripts are stored with. It stays below 0x80 so that plain
// ASCII scripts remain ASCII when scrambled and no text codec can alter them, and it is a
// control character no script contains, so no scrambled byte is NUL.

#include <cstddef>

constexpr unsigned char kNXScriptKey = 0x1f;

// Scrambles (or unscrambles: the operation is its own inverse) n bytes in place.
inline void nxScrambleBytes(unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] ^= kNXScriptKey;
}
