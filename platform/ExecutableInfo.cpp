#include "platform/ExecutableInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"

namespace platform {

namespace {

// No component file is anywhere near this size; a larger file is not read.
constexpr uint64_t kMaxImageBytes = uint64_t{512} << 20;
// The reader holds this much of the file at a time.
constexpr size_t kWindowBytes = 64 * 1024;
constexpr int kMaxResourceDepth = 3;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// Little- or big-endian numbers at an offset of an open file, with the bounds checked. Only
// the headers and tables walked are read, a window at a time, so the cost follows what the
// walk needs and not the size of the file.
class ImageReader {
public:
    ImageReader(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) {}
    void SetBigEndian(bool big) { m_big = big; }
    bool Has(uint64_t offset, uint64_t size) const { return offset <= m_size && size <= m_size - offset; }
    uint64_t Number(uint64_t offset, unsigned size, bool& ok) const
    {
        const unsigned char* bytes = ok ? Bytes(offset, size) : nullptr;
        if (!bytes) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const unsigned shift = 8 * (m_big ? size - 1 - i : i);
            value |= uint64_t(bytes[i]) << shift;
        }
        return value;
    }
    // The file holds exactly these bytes at the offset.
    bool Matches(uint64_t offset, const char* expected, size_t size) const
    {
        const unsigned char* bytes = Bytes(offset, size);
        return bytes && std::memcmp(bytes, expected, size) == 0;
    }

private:
    // Points into the window, moved to the offset first when needed; null when the bytes lie
    // outside the file or cannot be read.
    const unsigned char* Bytes(uint64_t offset, size_t size) const
    {
        if (!Has(offset, size) || size > kWindowBytes)
            return nullptr;
        if (offset < m_windowStart || offset + size > m_windowStart + m_window.size()) {
            m_window.resize(static_cast<size_t>(std::min<uint64_t>(kWindowBytes, m_size - offset)));
            m_windowStart = offset;
            if (!ReadAt(offset)) {
                m_window.clear();
                return nullptr;
            }
        }
        return m_window.data() + (offset - m_windowStart);
    }
    bool ReadAt(uint64_t offset) const
    {
        size_t done = 0;
        while (done < m_window.size()) {
            const ssize_t got = ::pread(m_descriptor, m_window.data() + done, m_window.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int m_descriptor;
    uint64_t m_size;
    bool m_big = false;
    mutable std::vector<unsigned char> m_window;
    mutable uint64_t m_windowStart = 0;
};

bool IsElf(const ImageReader& image)
{
    return image.Has(0, 20) && image.Matches(0, "\x7f" "ELF", 4);
}

// Offset of the PE signature, or 0 when the file is no PE image.
uint64_t PeHeaderOffset(const ImageReader& image)
{
    bool ok = true;
    if (!image.Matches(0, "MZ", 2))
        return 0;
    const uint64_t offset = image.Number(0x3C, 4, ok);
    if (!ok || !image.Has(offset, 24) || !image.Matches(offset, "PE\0\0", 4))
        return 0;
    return offset;
}

const char* MachineText(uint64_t machine, bool elf)
{
    if (elf)
        return machine == 3 ? "x32" : machine == 50 ? "ia64" : machine == 62 ? "x64" : "-";
    return machine == 0x14C ? "x32" : machine == 0x200 ? "ia64" : machine == 0x8664 ? "x64" : "-";
}

// The PE image's sections, to turn relative addresses into file offsets.
struct PeSections {
    uint64_t table = 0;
    uint64_t count = 0;
};

bool RvaToOffset(const ImageReader& image, const PeSections& sections, uint64_t rva, uint64_t& offset)
{
    bool ok = true;
    for (uint64_t i = 0; i < sections.count; ++i) {
        const uint64_t entry = sections.table + i * 40;
        const uint64_t virtualSize = image.Number(entry + 8, 4, ok);
        const uint64_t address = image.Number(entry + 12, 4, ok);
        const uint64_t rawSize = image.Number(entry + 16, 4, ok);
        const uint64_t rawOffset = image.Number(entry + 20, 4, ok);
        if (!ok)
            return false;
        const uint64_t size = std::max(virtualSize, rawSize);
        if (rva >= address && rva < address + size) {
            offset = rawOffset + (rva - address);
            return true;
        }
    }
    return false;
}

// The first data entry below a resource directory, following the given type at the top level
// and the first entry below it.
bool FindVersionResource(const ImageReader& image, uint64_t root, uint64_t directory, int depth, uint64_t& dataEntry)
{
    bool ok = true;
    const uint64_t named = image.Number(directory + 12, 2, ok);
    const uint64_t numbered = image.Number(directory + 14, 2, ok);
    if (!ok || depth > kMaxResourceDepth)
        return false;
    for (uint64_t i = 0; i < named + numbered; ++i) {
        const uint64_t entry = directory + 16 + i * 8;
        const uint64_t name = image.Number(entry, 4, ok);
        const uint64_t target = image.Number(entry + 4, 4, ok);
        if (!ok)
            return false;
        if (depth == 0 && name != kResourceTypeVersion)
            continue;
        if ((target & 0x80000000u) == 0) {
            dataEntry = root + target;
            return image.Has(dataEntry, 16);
        }
        return FindVersionResource(image, root, root + (target & 0x7FFFFFFFu), depth + 1, dataEntry);
    }
    return false;
}

bool ReadPeVersion(const ImageReader& image, uint64_t pe, uint32_t& high, uint32_t& low)
{
    bool ok = true;
    const uint64_t sectionCount = image.Number(pe + 6, 2, ok);
    const uint64_t optionalSize = image.Number(pe + 20, 2, ok);
    const uint64_t optional = pe + 24;
    const uint64_t magic = image.Number(optional, 2, ok);
    if (!ok || (magic != 0x10B && magic != 0x20B))
        return false;
    // The resource table is the third data directory.
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    const uint64_t resourceRva = image.Number(directories + 2 * 8, 4, ok);
    const PeSections sections{optional + optionalSize, sectionCount};
    uint64_t root = 0;
    if (!ok || resourceRva == 0 || !RvaToOffset(image, sections, resourceRva, root))
        return false;
    uint64_t dataEntry = 0;
    if (!FindVersionResource(image, root, root, 0, dataEntry))
        return false;
    const uint64_t dataRva = image.Number(dataEntry, 4, ok);
    const uint64_t dataSize = image.Number(dataEntry + 4, 4, ok);
    uint64_t data = 0;
    if (!ok || !RvaToOffset(image, sections, dataRva, data) || !image.Has(data, dataSize))
        return false;
    // The fixed file information follows the block's header and its key, 32-bit aligned.
    for (uint64_t at = data; at + 52 <= data + dataSize; at += 4) {
        if (image.Number(at, 4, ok) == kFixedFileInfoSignature && ok) {
            high = static_cast<uint32_t>(image.Number(at + 8, 4, ok));
            low = static_cast<uint32_t>(image.Number(at + 12, 4, ok));
            return ok;
        }
    }
    return false;
}

// The version note among the notes of one section; false when it is not there.
bool FindVersionNote(const ImageReader& image, uint64_t offset, uint64_t size, uint32_t& high, uint32_t& low)
{
    bool ok = true;
    const size_t ownerLength = std::strlen(kVersionNoteOwner) + 1;
    for (uint64_t note = offset; note + 12 <= offset + size;) {
        const uint64_t nameSize = image.Number(note, 4, ok);
        const uint64_t descSize = image.Number(note + 4, 4, ok);
        const uint64_t noteType = image.Number(note + 8, 4, ok);
        const uint64_t name = note + 12;
        const uint64_t desc = name + ((nameSize + 3) & ~uint64_t(3));
        if (!ok || !image.Has(name, nameSize) || !image.Has(desc, descSize))
            return false;
        if (noteType == kVersionNoteType && nameSize == ownerLength && descSize == 8 &&
            image.Matches(name, kVersionNoteOwner, ownerLength)) {
            high = static_cast<uint32_t>(image.Number(desc, 4, ok));
            low = static_cast<uint32_t>(image.Number(desc + 4, 4, ok));
            return ok;
        }
        note = desc + ((descSize + 3) & ~uint64_t(3));
    }
    return false;
}

// The headers must have their format's sizes and the section table must lie in the file;
// the note sections walked together are never more than the file, so a file whose section
// headers all name one large note section is read once, not once per header.
bool ReadElfVersion(const ImageReader& image, uint64_t fileSize, uint32_t& high, uint32_t& low)
{
    bool ok = true;
    const bool wide = image.Number(4, 1, ok) == 2;
    const uint64_t sectionTable = image.Number(wide ? 0x28 : 0x20, wide ? 8 : 4, ok);
    const uint64_t headerSize = image.Number(wide ? 0x34 : 0x28, 2, ok);
    const uint64_t entrySize = image.Number(wide ? 0x3A : 0x2E, 2, ok);
    const uint64_t count = image.Number(wide ? 0x3C : 0x30, 2, ok);
    if (!ok || headerSize != (wide ? 64u : 52u) || entrySize != (wide ? 64u : 40u) ||
        !image.Has(sectionTable, count * entrySize))
        return false;
    uint64_t budget = fileSize;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t header = sectionTable + i * entrySize;
        const uint64_t type = image.Number(header + 4, 4, ok);
        const uint64_t offset = image.Number(header + (wide ? 0x18 : 0x10), wide ? 8 : 4, ok);
        const uint64_t size = image.Number(header + (wide ? 0x20 : 0x14), wide ? 8 : 4, ok);
        if (!ok)
            return false;
        if (type != 7 /* SHT_NOTE */ || !image.Has(offset, size))
            continue;
        if (size > budget)
            return false;
        budget -= size;
        if (FindVersionNote(image, offset, size, high, low))
            return true;
    }
    return false;
}

// A bare component name as this system names the file: the "x64" twin stands for the same file, a
// program goes by its lower-case name without ".exe", a library by its file name.
struct NativeComponent {
    std::string name;
    // The library's name as the loader looks it up ("quilmora.dll"); empty for a program.
    std::string library;
};

NativeComponent NativeComponentName(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string stem = fileName.substr(0, dot);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "x64") == 0)
        stem.erase(stem.size() - 3);
    if (extension != ".exe")
        return {LibraryFileName(stem + extension), stem + extension};
    for (char& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {stem, {}};
}

}  // namespace

std::string FindComponentFile(const std::string& fileName)
{
    if (fileName.find('/') != std::string::npos)
        return fileName;
    const NativeComponent component = NativeComponentName(fileName);
    std::vector<std::string> candidates;
    if (!component.library.empty())
        candidates = LibraryCandidates(component.library);
    else if (!ProgramDirectory().empty())
        candidates.push_back(ProgramDirectory() + "/" + component.name);
    for (const std::string& candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return candidate;
    }
    return {};
}

ExecutableInfo ReadExecutableInfo(const std::string& path)
{
    ExecutableInfo info;
    FileDescriptor file;
    struct stat status {};
    if (OpenRegularFile(path, file, status) != WholeFileResult::Read ||
        static_cast<uint64_t>(status.st_size) > kMaxImageBytes)
        return info;
    ImageReader image(file.Get(), static_cast<uint64_t>(status.st_size));
    bool ok = true;
    if (IsElf(image)) {
        image.SetBigEndian(image.Number(5, 1, ok) == 2);
        info.machine = MachineText(image.Number(18, 2, ok), true);
        info.image = ok;
        info.hasVersion = ReadElfVersion(image, static_cast<uint64_t>(status.st_size), info.versionHigh,
                                         info.versionLow);
        return info;
    }
    const uint64_t pe = PeHeaderOffset(image);
    if (pe == 0)
        return info;
    info.machine = MachineText(image.Number(pe + 4, 2, ok), false);
    info.image = ok;
    info.hasVersion = ReadPeVersion(image, pe, info.versionHigh, info.versionLow);
    return info;
}

bool ReadExecutableMachine(const std::string& path, std::string& machine)
{
    const ExecutableInfo info = ReadExecutableInfo(path);
    machine = info.machine;
    return info.image;
}

bool ReadExecutableVersion(const std::string& path, uint32_t& versionHigh, uint32_t& versionLow)
{
    const ExecutableInfo info = ReadExecutableInfo(path);
    if (!info.hasVersion)
        return false;
    versionHigh = info.versionHigh;
    versionLow = info.versionLow;
    return true;
}

}  // namespace platform
