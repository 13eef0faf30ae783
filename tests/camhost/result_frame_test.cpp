// The frames that a batch worker sends its parent through a pipe, framed and unframed as the
// two ends do: in whatever pieces the pipe hands the bytes over, each result comes back exactly
// as it was sent, in order, as soon as its last byte is there and not before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camhost/result_frame.h"

namespace {

using camhost::Frame;
using camhost::ImageResult;
using camhost::ImageVerdict;
using camhost::Unframe;

struct Sent {
    uint32_t index;
    ImageResult result;
    bool fatal;
};

ImageResult Result(ImageVerdict verdict, std::string row, bool hasSerial, std::string serial,
                   std::string fuseid)
{
    ImageResult result;
    result.verdict = verdict;
    result.row = std::move(row);
    result.hasSerial = hasSerial;
    result.serial = std::move(serial);
    result.fuseid = std::move(fuseid);
    return result;
}

// What a batch sends, each kind once: the fields of every one differ in size.
std::vector<Sent> Stream()
{
    const std::string serial("SN-0001\0\0\x01\xff", 11);  // raw bytes, zeros inside
    // With --register, the image's SHA-256 too.
    ImageResult registered =
        Result(ImageVerdict::kAccepted, "accepted,0,0x4E\r\n", true, serial, serial);
    registered.sha256 = std::string(31, '\xab') + '\0';
    return {
        {7, registered, false},
        {0, Result(ImageVerdict::kBadInput, std::string("a/b\0c: 1024 bytes\n", 18), false, "", ""),
         false},
        // A serial number of no bytes is still a serial number.
        {1, Result(ImageVerdict::kRejected, "{}", true, "", std::string(30, '\0')), false},
        // More than a pipe holds at once.
        {4000000000U, Result(ImageVerdict::kNotChecked, std::string(200000, 'r'), true, "x", "y"),
         false},
        {2, Result(ImageVerdict::kBadInput, "p.so: cannot load plug-in", false, "", ""), true},
        {3, Result(ImageVerdict::kAccepted, "", false, "", "f"), false},
    };
}

TEST(ResultFrame, ReadBackWholeWhateverPiecesTheBytesComeIn)
{
    const std::vector<Sent> sent = Stream();
    std::string bytes;
    std::vector<size_t> ends;  // where each frame's last byte is
    for (const Sent &one : sent) {
        bytes += Frame(one.index, one.result, one.fatal);
        ends.push_back(bytes.size());
    }

    // Every small size, so that a piece ends at each place of a frame, also after whole ones;
    // then a page, a pipe's capacity, and all at once.
    std::vector<size_t> pieces;
    for (size_t size = 1; size <= 100; ++size) {
        pieces.push_back(size);
    }
    pieces.insert(pieces.end(), {4096, 65536, bytes.size()});
    for (const size_t piece : pieces) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        // As the parent reads a worker's pipe: append what came, take the whole frames, drop
        // them at once.
        std::string buffer;
        std::vector<Sent> got;
        for (size_t fed = 0; fed < bytes.size();) {
            const size_t size = std::min(piece, bytes.size() - fed);
            buffer.append(bytes, fed, size);
            fed += size;
            size_t at = 0;
            Sent one{};
            while (Unframe(buffer, at, one.index, one.result, one.fatal)) {
                got.push_back(one);
            }
            buffer.erase(0, at);
            const size_t whole =
                static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), fed) - ends.begin());
            ASSERT_EQ(got.size(), whole) << "after " << fed << " bytes";
        }
        EXPECT_TRUE(buffer.empty());
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(got[i].index, sent[i].index);
            EXPECT_EQ(got[i].fatal, sent[i].fatal);
            EXPECT_EQ(got[i].result.verdict, sent[i].result.verdict);
            EXPECT_EQ(got[i].result.row, sent[i].result.row);
            EXPECT_EQ(got[i].result.hasSerial, sent[i].result.hasSerial);
            EXPECT_EQ(got[i].result.serial, sent[i].result.serial);
            EXPECT_EQ(got[i].result.fuseid, sent[i].result.fuseid);
            EXPECT_EQ(got[i].result.sha256, sent[i].result.sha256);
        }
    }
}

}  // namespace
