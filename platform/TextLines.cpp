#include "platform/TextLines.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// The first CR or LF from begin. Hives and INI files of many lines are read through here, so
// many bytes are looked at together, which costs a fraction of looking for either in each byte:
// sixteen at a time where the processor compares them at once, then eight at a time in a word. A
// byte equal to one of them is a zero byte of the word xor that byte repeated; the lowest bit
// that the test for zero bytes sets is exact, and on this little-endian system it marks the
// first such byte.
size_t FindLineEnd(std::string_view text, size_t begin)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
    const char* const data = text.data();
    size_t at = begin;
#ifdef __SSE2__
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    for (; at + sizeof(__m128i) <= text.size(); at += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const auto found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns))));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctz(found));
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof(word));
        const uint64_t found = zeroBytes(word ^ (kOnes * '\n')) | zeroBytes(word ^ (kOnes * '\r'));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctzll(found)) / 8;
    }
    for (; at < text.size(); ++at) {
        if (data[at] == '\n' || data[at] == '\r')
            return at;
    }
    return std::string_view::npos;
}

}  // namespace

TextLine LineAt(std::string_view text, size_t begin)
{
    TextLine line;
    line.begin = begin;
    line.end = FindLineEnd(text, begin);
    if (line.end == std::string_view::npos) {
        line.end = text.size();
        line.next = text.size();
        return line;
    }
    line.next = line.end + 1;
    if (text[line.end] == '\r' && line.next < text.size() && text[line.next] == '\n')
        ++line.next;
    return line;
}

std::string_view LineEndOf(std::string_view text, const TextLine& line)
{
    return text.substr(line.end, line.next - line.end);
}

std::string_view FirstLineEnd(std::string_view text)
{
    const TextLine first = LineAt(text, 0);
    return first.next > first.end ? LineEndOf(text, first) : std::string_view("\n");
}

}  // namespace platform
