// SHA-256 of an image: the register tells one image from another by it. The x86-64 SHA
// instructions are used where the processor has them, since a worker hashes every image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace camhost {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const uint8_t *data, size_t size);

// The same without the processor's SHA instructions, for the tests that compare the two.
Sha256Digest Sha256Portable(const uint8_t *data, size_t size);

}  // namespace camhost
