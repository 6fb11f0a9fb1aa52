/*
 * Tests CByteBuffer with GoogleTest: null versus empty buffers, slices that share their parent's
 * block, copy-on-write when a shared buffer is written, capacity in steps of 16, hex conversion
 * both ways, formatting limits, comparison, searching, appending, terminated text and reference
 * counting across threads. Most tests are tables whose rows are named through SCOPED_TRACE, so a
 * failure points to its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ByteBuffer.h"

namespace {

std::string Str(const CByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.GetSize());
}

CByteBuffer Bytes(const std::string& text)
{
    return CByteBuffer(text.data(), text.size());
}

}  // namespace

// A buffer that never got storage, a cleared one and the shared empty one are null; one built from
// text, even empty or null text, or from zero bytes is not. Every one still hands out a pointer to
// a zero byte, so Data()[0] can be read without a check.
TEST(ByteBuffer, EmptyAndNullBuffers)
{
    struct Case {
        const char* name;
        CByteBuffer buffer;
        bool null;
    };
    CByteBuffer cleared("abc");
    cleared.Clear();
    const Case cases[] = {
        {"default", CByteBuffer(), true},
        {"cleared", cleared, true},
        {"shared empty", EmptyByteBuffer, true},
        {"empty text", CByteBuffer(""), false},
        {"null text", CByteBuffer(static_cast<const char*>(nullptr)), false},
        {"zero bytes", CByteBuffer("xyz", 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.buffer.GetSize(), 0u);
        EXPECT_EQ(c.buffer.IsNull(), c.null);
        ASSERT_NE(c.buffer.Data(), nullptr);
        EXPECT_EQ(c.buffer.Data()[0], 0);
        EXPECT_EQ(c.buffer.GetCapacity(), 0u);
    }
}

TEST(ByteBuffer, SubBufferClampsAndShares)
{
    const CByteBuffer whole("abcdef");
    struct Case {
        size_t offset;
        size_t count;
        const char* expected;
        bool null;
    };
    // The count is clamped to what follows the offset, so npos, -1 and 10 from offset 4 all stop
    // at the end; an offset at or past the end gives a null buffer.
    const Case cases[] = {
        {2, CByteBuffer::npos, "cdef", false},
        {2, static_cast<size_t>(-1), "cdef", false},
        {4, 10, "ef", false},
        {1, 2, "bc", false},
        {6, 1, "", true},
        {100, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.count));
        const CByteBuffer slice = whole.SubBuffer(c.offset, c.count);
        EXPECT_EQ(Str(slice), c.expected);
        EXPECT_EQ(slice.IsNull(), c.null);
        if (!c.null) {
            // A non-null slice points into the parent's block rather than holding a copy.
            EXPECT_EQ(slice.Data(), whole.Data() + c.offset);
        }
    }
}

TEST(ByteBuffer, WritingACopyLeavesTheOriginalAlone)
{
    CByteBuffer a("abcdef");
    const unsigned char* original = a.Data();
    CByteBuffer b(a);
    EXPECT_EQ(b.Data(), original);

    // Writing through Resize moves b to a block of its own, so a keeps "abcdef".
    unsigned char* written = b.Resize(3);
    ASSERT_NE(written, nullptr);
    written[0] = 'X';
    EXPECT_NE(b.Data(), original);
    EXPECT_EQ(Str(b), "Xbc");
    EXPECT_EQ(Str(a), "abcdef");
    // a holds its block alone again, so a write of the same size happens in place.
    EXPECT_EQ(a.Resize(6), original);

    CByteBuffer slice = a.SubBuffer(1, 2);
    // Fill on a slice and Append on an assigned copy likewise write a private block and leave a
    // unchanged.
    slice.Fill(2, 'z');
    EXPECT_EQ(Str(slice), "zz");
    EXPECT_EQ(Str(a), "abcdef");

    CByteBuffer assigned;
    assigned = a;
    assigned.Append(CByteBuffer("!"));
    EXPECT_EQ(Str(a), "abcdef");
    EXPECT_EQ(Str(assigned), "abcdef!");
}

// The size is rounded up to a multiple of 16, for example 17 to 32 and 100 to 112, whether the
// buffer is sized by Resize or built from text.
TEST(ByteBuffer, CapacityIsTheSizeRoundedUpTo16)
{
    const struct {
        size_t size;
        size_t capacity;
    } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CByteBuffer buffer;
        ASSERT_NE(buffer.Resize(c.size), nullptr);
        EXPECT_EQ(buffer.GetSize(), c.size);
        EXPECT_EQ(buffer.GetCapacity(), c.capacity);
        EXPECT_EQ(CByteBuffer(std::string(c.size, 'q').c_str()).GetCapacity(), c.capacity);
    }

    CByteBuffer buffer;
    unsigned char* first = buffer.Resize(17);
    first[0] = 'k';
    EXPECT_EQ(buffer.Resize(32), first) << "same multiple of 16 reuses the block";
    EXPECT_EQ(buffer.Data()[0], 'k');
    buffer.Resize(5);
    // Going from 32 bytes to 5 drops the capacity to 16 but keeps the leading bytes.
    EXPECT_EQ(buffer.GetCapacity(), 16u) << "shrinking gives the block back";
    EXPECT_EQ(buffer.Data()[0], 'k');
}

TEST(ByteBuffer, SliceMovesToTheStartOfItsPrivateBlock)
{
    CByteBuffer text("0123456789");
    // Once the slice replaces text, it is the only holder of the block; Resize of the same size
    // makes it writable, and its bytes and terminator must then start at its own first byte.
    text = text.SubBuffer(4);
    ASSERT_NE(text.Resize(text.GetSize()), nullptr);
    EXPECT_EQ(Str(text), "456789");
    EXPECT_STREQ(text.AsText(), "456789");
}

// Blanks are skipped, digits of either case are read in pairs even across a blank ("0 A" gives
// 0x0A), and a last unpaired digit is dropped ("123" gives one byte); the result is never null,
// even for empty input.
TEST(ByteBuffer, FromHex)
{
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0A 1b", std::string("\x0a\x1b")},
        {"123", std::string("\x12")},
        {"", std::string()},
        {"  ", std::string()},
        {"fF00eE", std::string("\xff\x00\xee", 3)},
        {"0 A", std::string("\x0a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CByteBuffer bytes = CByteBuffer::FromHex(CByteBuffer(c.text));
        EXPECT_EQ(Str(bytes), c.bytes);
        EXPECT_FALSE(bytes.IsNull());
    }
}

// Each byte goes through the given printf format; lineLength counts bytes per line and puts a
// newline after every full line, the last included, so three bytes by two give "0102\n03", while
// -1 keeps a single line.
TEST(ByteBuffer, ToHex)
{
    const struct {
        std::string bytes;
        int lineLength;
        const char* text;
    } cases[] = {
        {std::string("\x00\xff", 2), -1, "00FF"},
        {std::string("\x01\x02\x03", 3), 2, "0102\n03"},
        {std::string("\x01\x02", 2), 2, "0102\n"},
        {std::string("\xab", 1), 1, "AB\n"},
        {std::string(), -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Str(CByteBuffer::ToHex(Bytes(c.bytes), "%.2X", c.lineLength)), c.text);
    }
    EXPECT_EQ(Str(CByteBuffer::ToHex(Bytes("\x0a\x7f"), "%02x:", -1)), "0a:7f:");
}

TEST(ByteBuffer, HexRoundTripKeepsEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Two characters per byte: 256 bytes give 512, and the zero byte survives the trip back.
    const CByteBuffer hex = CByteBuffer::ToHex(Bytes(all));
    EXPECT_EQ(hex.GetSize(), 512u);
    EXPECT_EQ(Str(CByteBuffer::FromHex(hex)), all);
}

TEST(ByteBuffer, Format)
{
    CByteBuffer buffer;
    EXPECT_EQ(Str(buffer.Format("%s-%d", "slot", 7)), "slot-7");
    EXPECT_FALSE(buffer.IsNull());

    // Longer than the first attempt's room: the arguments must be read afresh.
    const std::string long200(200, 'w');
    EXPECT_EQ(Str(buffer.Format("%s%d", long200.c_str(), 42)), long200 + "42");

    // 16383 characters still fit, while 16384 come back as the marker "#ERROR#".
    const std::string huge(16384, 'h');
    EXPECT_EQ(Str(buffer.Format("%s", huge.c_str())), "#ERROR#");
    const std::string justFits(16383, 'f');
    EXPECT_EQ(buffer.Format("%s", justFits.c_str()).GetSize(), 16383u);
}

// Equality goes by size and bytes, not by block, and is checked both ways round; a default buffer
// equals an empty text even though only one of them is null.
TEST(ByteBuffer, Equality)
{
    const CByteBuffer whole("abcdef");
    const struct {
        const char* name;
        CByteBuffer other;
        bool equal;
    } cases[] = {
        {"itself", whole, true},
        {"same bytes elsewhere", CByteBuffer("abcdef"), true},
        {"prefix slice", whole.SubBuffer(0, 3), false},
        {"full slice", whole.SubBuffer(0), true},
        {"other bytes", CByteBuffer("abcdeF"), false},
        {"empty", CByteBuffer(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole.IsEqual(c.other), c.equal);
        EXPECT_EQ(c.other.IsEqual(whole), c.equal);
    }
    EXPECT_TRUE(CByteBuffer().IsEqual(CByteBuffer("")));
}

// The search is case-sensitive and stops at the first zero of either text: "def" after a zero is
// not found, and a needle "cd\0zz" matches as "cd"; an empty needle is always found.
TEST(ByteBuffer, FindComparesTheTextsUpToTheirFirstZero)
{
    const struct {
        std::string haystack;
        std::string needle;
        bool found;
    } cases[] = {
        {"Kestrova token", "", true},
        {"", "", true},
        {"Kestrova token", "token", true},
        {"Kestrova token", "Token", false},
        {"", "a", false},
        {std::string("abc\0def", 7), "def", false},
        {"abcdef", std::string("cd\0zz", 5), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.haystack + "/" + c.needle);
        const CByteBuffer haystack = Bytes(c.haystack);
        EXPECT_EQ(haystack.Find(Bytes(c.needle)), c.found);
        EXPECT_EQ(Str(haystack), c.haystack);
    }
}

// Appending a buffer to itself or a slice of itself reads the source before it is overwritten:
// "ab" gives "abab", then the slice "ba" gives "ababba"; appending a null buffer changes nothing.
TEST(ByteBuffer, AppendAndConcat)
{
    CByteBuffer buffer("ab");
    buffer.Append(buffer);
    EXPECT_EQ(Str(buffer), "abab");
    buffer.Append(buffer.SubBuffer(1, 2));
    EXPECT_EQ(Str(buffer), "ababba");
    buffer.Append(CByteBuffer());
    EXPECT_EQ(Str(buffer), "ababba");

    CByteBuffer empty;
    empty.Append(CByteBuffer("x"));
    EXPECT_EQ(Str(empty), "x");

    const CByteBuffer left("left");
    const CByteBuffer joined = left.Concat(CByteBuffer("right"));
    EXPECT_EQ(Str(joined), "leftright");
    EXPECT_EQ(Str(left), "left");
    // Concat leaves its left side unchanged, and joining two null buffers still gives a non-null
    // result.
    EXPECT_FALSE(CByteBuffer().Concat(CByteBuffer()).IsNull());
}

// A buffer grown by many small appends keeps every byte in order, also when it appends a slice
// of itself after it has grown, and a copy taken in between never sees later appends.
TEST(ByteBuffer, ManySmallAppendsKeepEveryByte)
{
    CByteBuffer buffer;
    std::string expected;
    CByteBuffer snapshot;
    std::string snapshotText;
    for (int i = 0; i < 200000; ++i) {
        const std::string piece = std::to_string(i % 1000);
        buffer.Append(CByteBuffer(piece.c_str()));
        expected += piece;
        if (i == 1000) {
            snapshot = buffer;
            snapshotText = expected;
        }
    }
    ASSERT_EQ(buffer.GetSize(), expected.size());
    EXPECT_EQ(Str(buffer), expected);
    EXPECT_EQ(Str(snapshot), snapshotText);
    // The five bytes appended from the front must come out at the end, even though the source is
    // this same buffer, by now large.
    buffer.Append(buffer.SubBuffer(0, 5));
    EXPECT_EQ(Str(buffer.SubBuffer(buffer.GetSize() - 5, 5)), expected.substr(0, 5));
}

TEST(ByteBuffer, AsTextTerminatesWithoutCountingTheZero)
{
    CByteBuffer text("abc");
    // A second holder keeps the block shared while AsText adds its terminator, which GetSize never
    // counts.
    const CByteBuffer shared(text);
    EXPECT_STREQ(text.AsText(), "abc");
    EXPECT_EQ(text.GetSize(), 3u);
    EXPECT_STREQ(CByteBuffer().AsText(), "");
    CByteBuffer slice = CByteBuffer("abcdef").SubBuffer(1, 2);
    // The slice is terminated after its own two bytes, not by the parent's later "def".
    EXPECT_STREQ(slice.AsText(), "bc");
}

TEST(ByteBuffer, CopyToFillsAndClamps)
{
    unsigned char out[8];
    // At most the given size is copied, and the room left is filled with the fill byte: "abc" into
    // 8 bytes gives five 0xEE, and an empty buffer fills everything.
    CByteBuffer("abc").CopyTo(out, sizeof out, 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string("abc\xee\xee\xee\xee\xee"));
    CByteBuffer("0123456789").CopyTo(out, 4, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "0123");
    CByteBuffer().CopyTo(out, 2, 0x11);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x11);
}

TEST(ByteBuffer, CopiesOnSeveralThreadsKeepTheCountExact)
{
    CByteBuffer shared("shared between threads");
    const unsigned char* block = shared.Data();
    std::vector<std::thread> threads;
    // Each of 8 threads copies, slices and reassigns 20000 times; a single lost or extra count
    // would leave shared still sharing its block, and the same-size Resize below would then move
    // it to a new one.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([copy = shared]() {
            for (int i = 0; i < 20000; ++i) {
                CByteBuffer local(copy);
                CByteBuffer slice = local.SubBuffer(1);
                local = slice;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.Resize(shared.GetSize()), block) << "every copy gave its reference back";
    EXPECT_EQ(Str(shared), "shared between threads");
}
