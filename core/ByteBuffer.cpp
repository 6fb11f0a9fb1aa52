/*
 * Implements a reference-counted byte string. Each buffer points at a malloc-ed Block (atomic
 * count, capacity, the bytes, then one hidden zero) and keeps its own data pointer and length into
 * it, so copies and SubBuffer slices share one block by raising the count. Resize, Fill and AsText
 * go through SetCapacity, and the byte constructor through Allocate; both keep the block only when
 * this buffer is its sole holder and the rounded capacity matches, and otherwise move to a new
 * block. Append may write in place into a private block with room. Release drops the share, the
 * last holder wipes and frees the block, and Reset points the buffer at the static zero byte.
 */
#include "core/ByteBuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

const CByteBuffer EmptyByteBuffer;

namespace {

constexpr unsigned char kWipeByte = 0xAA;
// Formatted text of up to 127 characters fits on the stack; longer text gets one heap attempt,
// whose 16384 bytes hold 16383 characters plus the terminator.
constexpr size_t kStackFormatSize = 128;
constexpr size_t kHeapFormatSize = 16384;
constexpr char kFormatError[] = "#ERROR#";

// Capacities are multiples of 16 so that small changes of size reuse the block. Reports
// false when the rounded size (plus the block's header) cannot be represented.
bool Round16(size_t n, size_t& rounded) noexcept
{
    // The headroom keeps n + 15 and the later sizeof(Block) + capacity + 1 in NewBlock from
    // wrapping. Example: n = 17 gives 32, n = 16 stays 16, n = 0 gives 0.
    constexpr size_t headroom = 1024;
    if (n > static_cast<size_t>(-1) - headroom)
        return false;
    rounded = (n + 15) & ~static_cast<size_t>(15);
    return true;
}

// A wipe the compiler may not drop although the memory is freed right after it.
void Wipe(void* memory, size_t count) noexcept
{
    // Writing through a volatile pointer forces every store to happen.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = kWipeByte;
}

struct FreeDeleter {
    void operator()(char* memory) const noexcept { std::free(memory); }
};

}  // namespace

// Every block carries one hidden zero byte behind its capacity, so that even a block of
// capacity 0 gives Data a readable empty text.
CByteBuffer::Block* CByteBuffer::NewBlock(size_t capacity) noexcept
{
    // One allocation holds the header, then capacity bytes, then the hidden zero; Bytes() finds
    // the data just past the header.
    void* memory = std::malloc(sizeof(Block) + capacity + 1);
    if (memory == nullptr)
        return nullptr;
    Block* block = static_cast<Block*>(memory);
    // The memory comes from malloc, so the atomic count is constructed in place here and destroyed
    // explicitly in FreeBlock; it starts at 1 for the creating buffer.
    new (&block->references) std::atomic<int32_t>(1);
    block->capacity = capacity;
    block->Bytes()[capacity] = 0;
    return block;
}

// The old bytes may be key material: they are overwritten before the memory goes back.
void CByteBuffer::FreeBlock(Block* block) noexcept
{
    // Only the capacity bytes are wiped; the hidden zero behind them is left.
    Wipe(block->Bytes(), block->capacity);
    block->references.~atomic();
    std::free(block);
}

CByteBuffer::CByteBuffer(const void* bytes, size_t count) : CByteBuffer()
{
    if (Allocate(count)) {
        if (count != 0)
            std::memcpy(m_block->Bytes(), bytes, count);
        m_length = count;
    }
}

// A null text counts as zero bytes, giving an empty buffer that still owns a block.
CByteBuffer::CByteBuffer(const char* text) : CByteBuffer(text, text == nullptr ? 0 : std::strlen(text))
{
}

CByteBuffer::CByteBuffer(const CByteBuffer& other) noexcept
    : m_block(other.m_block), m_data(other.m_data), m_length(other.m_length)
{
    // The copy shares the block and the same slice. A relaxed increment is enough here because the
    // source already holds a share.
    if (m_block != nullptr)
        m_block->references.fetch_add(1, std::memory_order_relaxed);
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : m_block(other.m_block), m_data(other.m_data), m_length(other.m_length)
{
    // The source is left empty with no block, so its destructor releases nothing.
    other.Reset();
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this != &other) {
        // The self-check matters: releasing first and then reading other would copy a reset
        // buffer.
        Release();
        m_block = other.m_block;
        m_data = other.m_data;
        m_length = other.m_length;
        other.Reset();
    }
    return *this;
}

// Gives up this buffer's share of its block; the last sharer wipes the bytes before the memory
// goes back (FreeBlock). A use after destruction is left to the sanitizer build to catch:
// stores into a dying object are removed by the optimiser, so poisoning the members here
// would only look like a guard.
CByteBuffer::~CByteBuffer()
{
    Release();
}

CByteBuffer CByteBuffer::FromByte(unsigned char byte)
{
    return CByteBuffer(&byte, 1);
}

CByteBuffer& CByteBuffer::Assign(const CByteBuffer& other) noexcept
{
    // Within one block only the slice changes and the count stays put; otherwise the new share is
    // taken before the old one is released.
    if (m_block != other.m_block) {
        if (other.m_block != nullptr)
            other.m_block->references.fetch_add(1, std::memory_order_relaxed);
        Release();
        m_block = other.m_block;
    }
    m_data = other.m_data;
    m_length = other.m_length;
    return *this;
}

size_t CByteBuffer::GetCapacity() const noexcept
{
    return m_block == nullptr ? 0 : m_block->capacity;
}

bool CByteBuffer::IsEqual(const CByteBuffer& other) const noexcept
{
    if (m_length != other.m_length)
        return false;
    // Equal pointers with equal lengths are the same bytes, so the comparison is skipped; this
    // covers two blockless buffers on the shared zero byte.
    return m_data == other.m_data || std::memcmp(m_data, other.m_data, m_length) == 0;
}

bool CByteBuffer::Find(const CByteBuffer& other) const noexcept
{
    // Each side's text ends at its first zero byte, or at its length when it has none. Example:
    // "ab\0cd" searched for "cd" fails, because only "ab" is searched.
    const auto textEnd = [](const CByteBuffer& buffer) {
        const void* zero = std::memchr(buffer.m_data, 0, buffer.m_length);
        return zero != nullptr ? static_cast<const unsigned char*>(zero) : buffer.m_data + buffer.m_length;
    };
    const unsigned char* needleEnd = textEnd(other);
    if (needleEnd == other.m_data)
        return true;
    const unsigned char* haystackEnd = textEnd(*this);
    return std::search(m_data, haystackEnd, other.m_data, needleEnd) != haystackEnd;
}

void* CByteBuffer::CopyTo(void* destination, size_t count, unsigned char fill) const noexcept
{
    // Example: 3 bytes copied into 5 with fill 0 give the 3 bytes, then two zeros; copying into 2
    // takes only the first 2 bytes.
    std::memset(destination, fill, count);
    if (m_length != 0)
        std::memcpy(destination, m_data, std::min(count, m_length));
    return destination;
}

unsigned char* CByteBuffer::Resize(size_t n) noexcept
{
    // SetCapacity keeps min(old length, n) bytes at the block start, so the kept prefix survives
    // even when a shared block is copied.
    if (!SetCapacity(n))
        return nullptr;
    m_length = n;
    return m_block->Bytes();
}

CByteBuffer& CByteBuffer::Fill(size_t n, unsigned char byte) noexcept
{
    unsigned char* bytes = Resize(n);
    if (bytes != nullptr)
        std::memset(bytes, byte, n);
    return *this;
}

CByteBuffer& CByteBuffer::Append(const CByteBuffer& other) noexcept
{
    const size_t added = other.m_length;
    const size_t old = m_length;
    if (added == 0)
        return *this;
    // A total that would wrap size_t empties the buffer, as a failed allocation does.
    if (added > static_cast<size_t>(-1) - old) {
        Release();
        return *this;
    }
    // Holding the other's block keeps its bytes alive while this buffer moves to a new
    // block (the other may be this very buffer, or a slice of it).
    const CByteBuffer source(other);
    // Writing in place is allowed only into a block nobody else holds, and only when the slice's
    // offset plus both lengths still fits the capacity.
    const bool isPrivate = m_block != nullptr && m_block->references.load(std::memory_order_acquire) <= 1;
    const bool fits = isPrivate && static_cast<size_t>(m_data - m_block->Bytes()) + old + added <= m_block->capacity;
    if (!fits) {
        // Growing by half again at least keeps a run of small appends linear in time.
        const size_t grown = old + std::max(added, old / 2);
        // Example: old 100 plus 10 grows to 150; old 10 plus 100 grows to 110. If the sum wraps,
        // the exact size old + added is asked instead.
        if (!SetCapacity(grown >= old + added ? grown : old + added))
            return *this;
    }
    // After SetCapacity the data start at the block start, so the offset term is zero; in place it
    // keeps the slice's position. The bytes come from source, whose share keeps them valid.
    std::memcpy(m_block->Bytes() + (m_data - m_block->Bytes()) + old, source.m_data, added);
    m_length = old + added;
    return *this;
}

const char* CByteBuffer::AsText() noexcept
{
    // A length of SIZE_MAX cannot take a terminator, and SetCapacity may fail and empty the
    // buffer; either way the shared zero byte is returned as empty text.
    if (m_length == static_cast<size_t>(-1) || !SetCapacity(m_length + 1))
        return reinterpret_cast<const char*>(&s_zeroByte);
    // The terminator sits at the length, inside the capacity just ensured, and is not counted; a
    // shared block is copied first.
    m_block->Bytes()[m_length] = 0;
    return reinterpret_cast<const char*>(m_data);
}

CByteBuffer& CByteBuffer::Format(const char* format, ...) noexcept
{
    char small[kStackFormatSize];
    std::unique_ptr<char, FreeDeleter> large;
    const char* text = kFormatError;

    va_list arguments;
    va_start(arguments, format);
    va_list retry;
    // vsnprintf consumes the argument list, so a copy is kept for the second attempt.
    va_copy(retry, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    // A return at or above the buffer size means the text was cut. Example: 200 characters
    // overflow the stack buffer and are formatted again on the heap; a negative return keeps the
    // error text.
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text = small;
    } else if (length >= 0) {
        large.reset(static_cast<char*>(std::malloc(kHeapFormatSize)));
        if (large != nullptr) {
            const int again = std::vsnprintf(large.get(), kHeapFormatSize, format, retry);
            if (again >= 0 && static_cast<size_t>(again) < kHeapFormatSize)
                text = large.get();
        }
    }
    va_end(retry);
    va_end(arguments);

    // The text is copied into a fresh block before the heap buffer is freed at scope exit.
    Assign(CByteBuffer(text));
    return *this;
}

CByteBuffer CByteBuffer::Concat(const CByteBuffer& other) const
{
    CByteBuffer result;
    // A combined length that would wrap size_t gives an empty buffer with no block.
    if (m_length > static_cast<size_t>(-1) - other.m_length)
        return result;
    unsigned char* bytes = result.Resize(m_length + other.m_length);
    if (bytes != nullptr) {
        if (m_length != 0)
            std::memcpy(bytes, m_data, m_length);
        if (other.m_length != 0)
            std::memcpy(bytes + m_length, other.m_data, other.m_length);
    }
    return result;
}

CByteBuffer CByteBuffer::SubBuffer(size_t offset, size_t count) const noexcept
{
    // Example: with length 10, SubBuffer(4, 100) shares the block with 6 bytes from offset 4, and
    // SubBuffer(10) gives a null buffer.
    if (offset >= m_length)
        return CByteBuffer();
    CByteBuffer slice(*this);
    slice.m_data += offset;
    slice.m_length = std::min(count, m_length - offset);
    return slice;
}

CByteBuffer CByteBuffer::FromHex(const CByteBuffer& text)
{
    CByteBuffer result;
    // Every output byte takes two digits, so half the text length is always enough.
    unsigned char* bytes = result.Resize(text.m_length / 2);
    if (bytes == nullptr)
        return result;

    size_t completed = 0;
    bool high = true;
    unsigned char current = 0;
    for (size_t i = 0; i < text.m_length; ++i) {
        const unsigned char c = text.m_data[i];
        if (c == ' ')
            continue;
        // Digits map by ASCII offset: 'a'..'f' minus 0x57, 'A'..'F' minus 0x37, others minus 0x30,
        // so 'b' and 'B' both become 11.
        const unsigned char digit =
            static_cast<unsigned char>(c > 0x60 ? c - 0x57 : c > 0x40 ? c - 0x37 : c - 0x30);
        if (high) {
            // The high digit is kept shifted and the byte is stored only when its low digit
            // arrives. Example: "4 1" skips the space and yields 0x41.
            current = static_cast<unsigned char>(digit << 4);
        } else {
            bytes[completed++] = static_cast<unsigned char>(current + digit);
        }
        high = !high;
    }
    // Shrinks to the completed bytes, which drops an unpaired final digit.
    result.Resize(completed);
    return result;
}

CByteBuffer CByteBuffer::ToHex(const CByteBuffer& bytes, const char* format, int lineLength)
{
    CByteBuffer result;
    // The width of one formatted byte is measured with the widest byte value, 255.
    const int width = std::snprintf(nullptr, 0, format, 255);
    if (width < 0)
        return result;
    const bool breakLines = lineLength > 0;
    // Room covers each byte's width, one byte for snprintf's terminator, and the breaks. Example:
    // "%.2X", 3 bytes, lineLength 2 gives 2*3 + 1 + 4/2 = 9, and "AABB\nCC" uses 7.
    const size_t room = static_cast<size_t>(width) * bytes.m_length + 1 +
                        (breakLines ? (bytes.m_length + 1) / static_cast<size_t>(lineLength) : 0);
    char* text = reinterpret_cast<char*>(result.Resize(room));
    if (text == nullptr)
        return result;

    size_t used = 0;
    for (size_t i = 0; i < bytes.m_length; ++i) {
        const int written = std::snprintf(text + used, room - used, format, bytes.m_data[i]);
        if (written < 0)
            break;
        // Clamping used keeps the write position at or before the last byte of room, which is kept
        // for the terminator.
        used = std::min(used + static_cast<size_t>(written), room - 1);
        if (breakLines && (i + 1) % static_cast<size_t>(lineLength) == 0 && used + 1 < room)
            text[used++] = '\n';
    }
    // The final resize cuts off the terminator snprintf wrote.
    result.Resize(used);
    return result;
}

bool CByteBuffer::Allocate(size_t n) noexcept
{
    size_t capacity = 0;
    if (!Round16(n, capacity)) {
        Release();
        return false;
    }
    // The old content is discarded anyway, so reuse needs only a private block of exactly the
    // rounded capacity and copies nothing.
    const bool reuse = m_block != nullptr &&
                       m_block->references.load(std::memory_order_acquire) <= 1 &&
                       m_block->capacity == capacity;
    if (!reuse) {
        Block* block = NewBlock(capacity);
        Release();
        if (block == nullptr)
            return false;
        m_block = block;
    }
    m_data = m_block->Bytes();
    m_length = 0;
    return true;
}

bool CByteBuffer::SetCapacity(size_t n) noexcept
{
    size_t capacity = 0;
    if (!Round16(n, capacity)) {
        Release();
        return false;
    }
    // Example: length 20 with n = 5 keeps 5 bytes; with n = 40 keeps all 20.
    const size_t keep = std::min(m_length, n);
    const bool isPrivate = m_block != nullptr && m_block->references.load(std::memory_order_acquire) <= 1;

    if (isPrivate && m_block->capacity == capacity) {
        // A slice inside a private block moves down to the block start; memmove because the ranges
        // can overlap.
        if (m_data != m_block->Bytes() && keep != 0)
            std::memmove(m_block->Bytes(), m_data, keep);
    } else {
        Block* block = NewBlock(capacity);
        if (block == nullptr) {
            Release();
            return false;
        }
        // The bytes are copied before Release, since m_data may point into the old block that
        // Release can free.
        if (keep != 0)
            std::memcpy(block->Bytes(), m_data, keep);
        Release();
        m_block = block;
    }
    m_data = m_block->Bytes();
    m_length = keep;
    return true;
}

void CByteBuffer::Release() noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this buffer held the last
    // share.
    if (m_block != nullptr && m_block->references.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        FreeBlock(m_block);
    Reset();
}

void CByteBuffer::Reset() noexcept
{
    m_block = nullptr;
    m_data = &s_zeroByte;
    m_length = 0;
}
