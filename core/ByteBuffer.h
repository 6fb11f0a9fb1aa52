#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The program's one byte-string type: DER encodings, attribute values, digests, registry
// binary values and file contents all travel in it. Copies and slices share one
// reference-counted storage block; the first write through a sharing buffer gives it a
// private copy. Reference counts are atomic, so copies of one buffer may live on several
// threads; a single buffer object is still used by one thread at a time.
class CByteBuffer {
public:
    // SubBuffer's count meaning "up to the end".
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr CByteBuffer() noexcept : m_block(nullptr), m_data(&s_zeroByte), m_length(0) {}
    CByteBuffer(const void* bytes, size_t count);
    explicit CByteBuffer(const char* text);
    CByteBuffer(const CByteBuffer& other) noexcept;
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(const CByteBuffer& other) noexcept { return Assign(other); }
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    ~CByteBuffer();

    static CByteBuffer FromByte(unsigned char byte);

    CByteBuffer& Assign(const CByteBuffer& other) noexcept;
    void Clear() noexcept { Release(); }

    // Never null: a buffer without a block points at a shared zero byte, so it reads as "".
    const unsigned char* Data() const noexcept { return m_data; }
    size_t GetSize() const noexcept { return m_length; }
    bool IsEmpty() const noexcept { return m_length == 0; }
    // True only without a block; a buffer built from zero bytes or "" is not null.
    bool IsNull() const noexcept { return m_block == nullptr; }
    // Bytes the storage block holds: the last size asked rounded up to 16; appends leave more.
    size_t GetCapacity() const noexcept;

    bool IsEqual(const CByteBuffer& other) const noexcept;
    bool operator==(const CByteBuffer& other) const noexcept { return IsEqual(other); }
    bool operator!=(const CByteBuffer& other) const noexcept { return !IsEqual(other); }
    // Whether the other's text occurs in this one's, both read as C strings (each up to its
    // first zero byte); an empty other is always found.
    bool Find(const CByteBuffer& other) const noexcept;
    // Sets count bytes of destination to fill, then copies up to count bytes over them.
    void* CopyTo(void* destination, size_t count, unsigned char fill) const noexcept;

    // Makes the buffer private and n bytes long; returns the writable bytes, or null when
    // memory ran out (the buffer is then empty with no block). Bytes past the old length
    // are not initialised.
    unsigned char* Resize(size_t n) noexcept;
    CByteBuffer& Fill(size_t n, unsigned char byte) noexcept;
    CByteBuffer& Append(const CByteBuffer& other) noexcept;
    // Terminates the bytes with a zero (not counted in the size) and returns them as text.
    const char* AsText() noexcept;
    // The content becomes the formatted text; "#ERROR#" when it exceeds 16383 characters.
    CByteBuffer& Format(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    CByteBuffer Concat(const CByteBuffer& other) const;
    // Shares this buffer's block; a count past the end (or npos) means up to the end.
    CByteBuffer SubBuffer(size_t offset, size_t count = npos) const noexcept;

    // Spaces are skipped and a final unpaired digit is dropped; other bytes are not
    // validated.
    static CByteBuffer FromHex(const CByteBuffer& text);
    // One byte per printf format (e.g. "%.2X"), a line break after every lineLength bytes
    // unless lineLength is -1.
    static CByteBuffer ToHex(const CByteBuffer& bytes, const char* format = "%.2X", int lineLength = -1);

private:
    struct Block {
        std::atomic<int32_t> references;
        size_t capacity;
        unsigned char* Bytes() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    };

    static Block* NewBlock(size_t capacity) noexcept;
    static void FreeBlock(Block* block) noexcept;

    bool Allocate(size_t n) noexcept;
    bool SetCapacity(size_t n) noexcept;
    void Release() noexcept;
    void Reset() noexcept;

    static constexpr unsigned char s_zeroByte = 0;

    Block* m_block;
    const unsigned char* m_data;
    size_t m_length;
};

// The shared empty value, used in place of an absent optional buffer; only ever read.
extern const CByteBuffer EmptyByteBuffer;
