// The register's SHA-256: the standard's own examples, and the processor's instructions (where
// it has them) giving what the portable rounds give, at every length that ends a block
// differently and at an image's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/camhost/register/sha256.h"

namespace {

std::string Hex(const camhost::Sha256Digest &digest)
{
    std::string out;
    char byte[3];
    for (const uint8_t b : digest) {
        std::snprintf(byte, sizeof(byte), "%02x", b);
        out += byte;
    }
    return out;
}

struct KnownDigest {
    const char *name;
    std::string message;
    const char *sha256;
};

// FIPS 180-4's examples (NIST's "SHA256.pdf"), and the empty message.
const KnownDigest kKnownDigests[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"OneBlock", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class KnownDigestTest : public ::testing::TestWithParam<KnownDigest> {};

TEST_P(KnownDigestTest, BothWaysGiveTheStandardsDigest)
{
    const KnownDigest &c = GetParam();
    const auto *data = reinterpret_cast<const uint8_t *>(c.message.data());
    EXPECT_EQ(Hex(camhost::Sha256(data, c.message.size())), c.sha256);
    EXPECT_EQ(Hex(camhost::Sha256Portable(data, c.message.size())), c.sha256);
}

INSTANTIATE_TEST_SUITE_P(Fips, KnownDigestTest, ::testing::ValuesIn(kKnownDigests),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Sha256, FastEqualsPortableAtEveryTailLength)
{
    std::vector<uint8_t> data(57432);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    for (size_t length = 0; length <= 3 * 64; ++length) {
        EXPECT_EQ(camhost::Sha256(data.data(), length),
                  camhost::Sha256Portable(data.data(), length))
            << length;
    }
    EXPECT_EQ(camhost::Sha256(data.data(), data.size()),
              camhost::Sha256Portable(data.data(), data.size()));
}

}  // namespace
