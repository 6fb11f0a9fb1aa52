/*
 * Turns an installation folder into the name the browser derives from it. The path goes from UTF-8
 * to wide text and then to UTF-16LE bytes, which are hashed with the 64-bit CityHash and printed
 * in hex. The helpers split the work by input length: up to 16, 17 to 32 and 33 to 64 bytes, and a
 * loop over 64-byte blocks for longer input. All the arithmetic wraps modulo 2^64 through unsigned
 * types, and the result depends on that.
 */
#include "integration/browser/FirefoxInstallHash.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/TextEncoding.h"

namespace {

using Pair = std::pair<uint64_t, uint64_t>;

constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t k3 = 0xc949d7c7509e6557ULL;

// Little-endian loads, as the hash is defined on the bytes.
uint64_t Fetch64(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint64_t Fetch32(const uint8_t* p)
{
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16
        | static_cast<uint64_t>(p[3]) << 24;
}

uint64_t Rotate(uint64_t value, int shift)
{
    // A shift of zero is taken apart because value << 64 is undefined in C++.
    return shift == 0 ? value : (value >> shift) | (value << (64 - shift));
}

uint64_t ShiftMix(uint64_t value)
{
    return value ^ (value >> 47);
}

uint64_t HashLen16(uint64_t u, uint64_t v)
{
    constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;
    uint64_t a = (u ^ v) * kMul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * kMul;
    b ^= b >> 47;
    return b * kMul;
}

uint64_t HashLen0to16(const uint8_t* s, size_t len)
{
    if (len > 8) {
        const uint64_t a = Fetch64(s);
        const uint64_t b = Fetch64(s + len - 8);
        // For 9 to 16 bytes, two 8-byte loads overlap to cover every byte; for length 10 they
        // cover bytes 0-7 and 2-9.
        return HashLen16(a, Rotate(b + len, static_cast<int>(len))) ^ b;
    }
    if (len >= 4) {
        const uint64_t a = Fetch32(s);
        // For 4 to 8 bytes, two overlapping 4-byte loads cover all of them.
        return HashLen16(len + (a << 3), Fetch32(s + len - 4));
    }
    if (len > 0) {
        // For 1 to 3 bytes, the first, middle and last bytes are used; with length 1, s[0] is read
        // three times.
        const uint32_t y = static_cast<uint32_t>(s[0]) + (static_cast<uint32_t>(s[len >> 1]) << 8);
        const uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(s[len - 1]) << 2);
        return ShiftMix(y * k2 ^ z * k3) * k2;
    }
    // Empty input returns the constant without reading s, so a null data pointer is not touched.
    return k2;
}

uint64_t HashLen17to32(const uint8_t* s, size_t len)
{
    // For 17 to 32 bytes, the loads at 0, 8, len-16 and len-8 overlap when len is below 32.
    const uint64_t a = Fetch64(s) * k1;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + len - 8) * k2;
    const uint64_t d = Fetch64(s + len - 16) * k0;
    return HashLen16(Rotate(a - b, 43) + Rotate(c, 30) + d, a + Rotate(b ^ k3, 20) - c + len);
}

Pair WeakHashLen32WithSeeds(const uint8_t* s, uint64_t a, uint64_t b)
{
    const uint64_t w = Fetch64(s);
    const uint64_t x = Fetch64(s + 8);
    const uint64_t y = Fetch64(s + 16);
    const uint64_t z = Fetch64(s + 24);
    a += w;
    b = Rotate(b + a + z, 21);
    const uint64_t c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return {a + z, b + c};
}

uint64_t HashLen33to64(const uint8_t* s, size_t len)
{
    uint64_t z = Fetch64(s + 24);
    uint64_t a = Fetch64(s) + (len + Fetch64(s + len - 16)) * k0;
    uint64_t b = Rotate(a + z, 52);
    uint64_t c = Rotate(a, 37);
    a += Fetch64(s + 8);
    c += Rotate(a, 7);
    a += Fetch64(s + 16);
    const uint64_t vf = a + z;
    const uint64_t vs = b + Rotate(a, 31) + c;
    a = Fetch64(s + 16) + Fetch64(s + len - 32);
    z = Fetch64(s + len - 8);
    b = Rotate(a + z, 52);
    c = Rotate(a, 37);
    a += Fetch64(s + len - 24);
    c += Rotate(a, 7);
    a += Fetch64(s + len - 16);
    const uint64_t wf = a + z;
    const uint64_t ws = b + Rotate(a, 31) + c;
    const uint64_t r = ShiftMix((vf + ws) * k2 + (wf + vs) * k0);
    return ShiftMix(r * k0 + vs) * k2;
}

uint64_t CityHash64(const uint8_t* s, size_t len)
{
    if (len <= 16)
        return HashLen0to16(s, len);
    if (len <= 32)
        return HashLen17to32(s, len);
    if (len <= 64)
        return HashLen33to64(s, len);

    // The end first, then 64-byte blocks from the start with 56 bytes of state.
    uint64_t x = Fetch64(s);
    uint64_t y = Fetch64(s + len - 16) ^ k1;
    uint64_t z = Fetch64(s + len - 56) ^ k0;
    Pair v = WeakHashLen32WithSeeds(s + len - 64, len, y);
    Pair w = WeakHashLen32WithSeeds(s + len - 32, len * k1, k0);
    z += ShiftMix(v.second) * k1;
    x = Rotate(z + x, 39) * k1;
    y = Rotate(y, 33) * k1;
    // The end was hashed above, so only (len-1) rounded down to a multiple of 64 bytes is looped
    // over. Length 65 or 128 runs one block, and length 129 runs two.
    for (size_t left = (len - 1) & ~static_cast<size_t>(63); left != 0; left -= 64, s += 64) {
        x = Rotate(x + y + v.first + Fetch64(s + 16), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y ^= v.first;
        z = Rotate(z ^ w.first, 33);
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y);
        std::swap(z, x);
    }
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

}  // namespace

std::string FirefoxInstallHash(const std::string& installFolder)
{
    // The hash is taken over the UTF-16LE bytes, two for each unit, not over the UTF-8 path.
    const std::vector<uint8_t> utf16 = platform::Utf16LeFromWide(platform::WideFromUtf8Replacing(installFolder));
    char digits[17];
    // PRIX64 prints uppercase hex without leading zeros. At most 16 digits plus the NUL fit in 17
    // bytes.
    std::snprintf(digits, sizeof digits, "%" PRIX64, CityHash64(utf16.data(), utf16.size()));
    return digits;
}
