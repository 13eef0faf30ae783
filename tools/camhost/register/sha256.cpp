#include "tools/camhost/register/sha256.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace camhost {
namespace {

// FIPS 180-4: the first 32 bits of the fractional parts of the cube roots of the first 64
// primes, and of the square roots of the first 8 primes.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr size_t kBlock = 64;

using BlockFunction = void (*)(uint32_t state[8], const uint8_t *blocks, size_t count);

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PortableBlocks(uint32_t state[8], const uint8_t *blocks, size_t count)
{
    for (; count > 0; --count, blocks += kBlock) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = LoadBigEndian(blocks + 4 * t);
        }
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound[t] + w[t];
            const uint32_t t2 =
                (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// The SHA extensions keep the state as ABEF and CDGH and do two rounds an instruction; the
// message schedule takes four words at a time.
__attribute__((target("sha,sse4.1"))) void ShaNiBlocks(uint32_t state[8], const uint8_t *blocks,
                                                       size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
    low = _mm_shuffle_epi32(low, 0xB1);               // CDAB
    high = _mm_shuffle_epi32(high, 0x1B);             // EFGH
    __m128i abef = _mm_alignr_epi8(low, high, 8);     // ABEF
    __m128i cdgh = _mm_blend_epi16(high, low, 0xF0);  // CDGH
    for (; count > 0; --count, blocks += kBlock) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i w[4];
        // Unrolled, the schedule of the next words overlaps the rounds of these: a fifth faster.
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i &words = w[group % 4];
            if (group < 4) {
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * group)),
                    byteSwap);
            } else {
                const __m128i previous = w[(group + 3) % 4];
                const __m128i before = w[(group + 2) % 4];
                __m128i next = _mm_sha256msg1_epu32(words, w[(group + 1) % 4]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(previous, before, 4));
                words = _mm_sha256msg2_epu32(next, previous);
            }
            __m128i message = _mm_add_epi32(
                words, _mm_load_si128(reinterpret_cast<const __m128i *>(&kRound[4 * group])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

BlockFunction FastestBlocks()
{
#if defined(__x86_64__)
    // CPUID: leaf 7 EBX bit 29 the SHA extensions, leaf 1 ECX bit 19 SSE4.1 (and bit 9 SSSE3).
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1U << 29)) != 0;
    const bool sse41 =
        __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1U << 19)) != 0 && (c & (1U << 9)) != 0;
    if (sha && sse41) {
        return ShaNiBlocks;
    }
#endif
    return PortableBlocks;
}

Sha256Digest Digest(BlockFunction blocks, const uint8_t *data, size_t size)
{
    uint32_t state[8];
    std::memcpy(state, kInitial, sizeof(state));
    const size_t whole = size / kBlock;
    blocks(state, data, whole);
    // The tail, the 0x80 byte, zeros and the length in bits: one or two blocks.
    uint8_t tail[2 * kBlock] = {};
    const size_t rest = size - whole * kBlock;
    std::memcpy(tail, data + whole * kBlock, rest);
    tail[rest] = 0x80;
    const size_t tailLength = rest + 1 + 8 <= kBlock ? kBlock : 2 * kBlock;
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    blocks(state, tail, tailLength / kBlock);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

}  // namespace

Sha256Digest Sha256(const uint8_t *data, size_t size)
{
    static const BlockFunction blocks = FastestBlocks();  // the processor's, asked once
    return Digest(blocks, data, size);
}

Sha256Digest Sha256Portable(const uint8_t *data, size_t size)
{
    return Digest(PortableBlocks, data, size);
}

}  // namespace camhost
