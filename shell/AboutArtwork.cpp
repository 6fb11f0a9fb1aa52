/*
 * Reads and writes artwork appended to a copy of the program file. Writing streams the source
 * executable, then the checked PNG, then an 11-byte trailer into an atomic file that is committed
 * only after every write succeeds. Reading finds the trailer at the file's end and checks its
 * length against the file size. It then either reports the PNG's length or copies the PNG, so a
 * caller reads twice.
 */
#include "shell/AboutArtwork.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <wx/intl.h>
#include <wx/mstream.h>

#include "core/SavedFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/HexDigits.h"
#include "shell/MessageHelpers.h"

namespace {

constexpr unsigned char kMagic[4] = {'V', 'R', 'H', 0};
// Four magic bytes, four length bytes and three colour bytes.
constexpr size_t kTrailerSize = 11;
// The executable is copied in 64 KiB blocks instead of being loaded whole.
constexpr size_t kBlockSize = 1 << 16;

struct Trailer {
    uint32_t length = 0;
    unsigned char colour[3] = {};
};

// Example: the bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The trailer of an open file, checked against the file's size before anything is allocated.
bool ReadTrailer(std::ifstream& file, Trailer& trailer, uint64_t& fileSize)
{
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A file shorter than the trailer cannot hold one; a failed seek or tell also ends here.
    if (!file || size < static_cast<std::streamoff>(kTrailerSize))
        return false;
    fileSize = static_cast<uint64_t>(size);
    unsigned char bytes[kTrailerSize];
    file.seekg(size - static_cast<std::streamoff>(kTrailerSize));
    if (!file.read(reinterpret_cast<char*>(bytes), kTrailerSize) || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return false;
    trailer.length = BigEndian32(bytes + 4);
    std::memcpy(trailer.colour, bytes + 8, 3);
    // The sum is taken in 64 bits, so it cannot wrap; a length of 100 in a 50-byte file gives 111
    // > 50 and fails.
    return uint64_t(trailer.length) + kTrailerSize <= fileSize;
}

bool CopyAll(std::ifstream& from, platform::AtomicFile& to)
{
    std::vector<char> block(kBlockSize);
    // A short last read sets eof, which ends the loop, yet gcount still counts its bytes, so they
    // are written first; eof then tells a normal end from a read error.
    while (from) {
        from.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = from.gcount();
        if (got > 0 && !to.Write(block.data(), static_cast<size_t>(got)))
            return false;
    }
    return from.eof();
}

// The PNG's bytes when the about box would show it; otherwise false, with the reason.
bool ReadArtwork(const wxString& pngPath, std::string& png, wxString& problem)
{
    // A path with no narrow file-name form is treated as missing.
    const wxCharBuffer narrow = pngPath.fn_str();
    const platform::WholeFileResult read =
        narrow.data() ? platform::ReadWholeFile(narrow.data(), png, 0, nullptr, kMaxArtworkBytes)
                      : platform::WholeFileResult::Missing;
    wxImage picture;
    if (read == platform::WholeFileResult::NotRegular)
        problem = wxString::Format(_("Could not read %s: it is not a regular file"), pngPath);
    else if (read == platform::WholeFileResult::TooLarge)
        problem = wxString::Format(_("Could not read %s: it is larger than %u MB"), pngPath,
                                   static_cast<unsigned>(kMaxArtworkBytes >> 20));
    else if (read != platform::WholeFileResult::Read)
        problem = wxString::Format(_("Could not open %s for reading"), pngPath);
    else if (!DecodeArtwork(reinterpret_cast<const unsigned char*>(png.data()), png.size(), picture))
        problem = wxString::Format(_("%s is not a PNG picture of at most %u x %u pixels: the about box "
                                     "would not show it"),
                                   pngPath, kMaxArtworkSide, kMaxArtworkSide);
    // Success means the problem text is still empty, so the caller must pass it in empty.
    return problem.empty();
}

}  // namespace

// Pair i is characters 2i and 2i+1. A pair with only its first digit gives that digit's value, not
// sixteen times it, so "FF8" gives 255, 8 and 0.
void ParseArtworkColour(const wxString& colourText, unsigned char colour[3])
{
    for (size_t i = 0; i < 3; ++i) {
        const int high = 2 * i < colourText.length() ? platform::HexDigitValue(colourText[2 * i].GetValue()) : -1;
        const int low = 2 * i + 1 < colourText.length() ? platform::HexDigitValue(colourText[2 * i + 1].GetValue()) : -1;
        colour[i] = high < 0 ? 0 : static_cast<unsigned char>(low < 0 ? high : high * 16 + low);
    }
}

bool IsArtworkSizeSane(const unsigned char* png, size_t length)
{
    // The signature, then the header chunk, which a PNG must have first: its length (13), its
    // type, the width and the height.
    static const unsigned char kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 24 bytes are needed: the 16 that are compared, then the 4-byte width and the 4-byte height.
    if (!png || length < sizeof kStart + 8 || std::memcmp(png, kStart, sizeof kStart) != 0)
        return false;
    const uint32_t width = BigEndian32(png + 16);
    const uint32_t height = BigEndian32(png + 20);
    return width >= 1 && width <= kMaxArtworkSide && height >= 1 && height <= kMaxArtworkSide;
}

bool DecodeArtwork(const unsigned char* png, size_t length, wxImage& picture)
{
    if (!IsArtworkSizeSane(png, length))
        return false;
    wxMemoryInputStream stream(png, length);
    // The PNG is decoded into a local, so the caller's picture stays unchanged on failure.
    wxImage decoded;
    if (!decoded.LoadFile(stream, wxBITMAP_TYPE_PNG))
        return false;
    picture = decoded;
    return true;
}

bool ReadAboutArtwork(const wxString& executablePath, unsigned char* buffer, uint32_t& length, unsigned char colour[3])
{
    std::ifstream file(executablePath.utf8_string(), std::ios::binary);
    Trailer trailer;
    uint64_t size = 0;
    if (!file || !ReadTrailer(file, trailer, size))
        return false;
    std::memcpy(colour, trailer.colour, 3);
    // A null buffer asks only for the length and succeeds. A buffer that is too small also gets
    // the length but fails, so it is never overrun.
    if (!buffer || length < trailer.length) {
        length = trailer.length;
        return !buffer;
    }
    file.seekg(static_cast<std::streamoff>(size - kTrailerSize - trailer.length));
    return bool(file.read(reinterpret_cast<char*>(buffer), trailer.length));
}

bool WriteAboutArtwork(const wxString& sourcePath, const wxString& pngPath, const wxString& newPath,
                       const wxString& colourText, wxString& problem)
{
    const std::string source = sourcePath.utf8_string();
    const std::string target = newPath.utf8_string();
    std::ifstream executable(source, std::ios::binary);
    // Cleared first so that ReadArtwork's empty test holds, and so that a source which cannot be
    // opened fails with an empty problem.
    problem.clear();
    if (!executable)
        return false;
    unsigned char magic[sizeof kMagic] = {};
    // A file shorter than the trailer fails the seek, so the read fails and an I/O error is
    // reported.
    executable.seekg(-static_cast<std::streamoff>(kTrailerSize), std::ios::end);
    if (!executable.read(reinterpret_cast<char*>(magic), sizeof magic)) {
        problem = wxString::Format(_("There was an I/O error reading %s"), sourcePath);
        return false;
    }
    // A copy that already ends in the magic is refused, so trailers never stack in one file.
    if (std::memcmp(magic, kMagic, sizeof kMagic) == 0) {
        problem = wxString::Format(_("The executable %s already has customised about box artwork"), sourcePath);
        return false;
    }
    // Rewound because CopyAll copies from the current position.
    executable.seekg(0);
    unsigned char trailer[kTrailerSize] = {'V', 'R', 'H', 0};
    ParseArtworkColour(colourText, trailer + 8);
    std::string png;
    if (!ReadArtwork(pngPath, png, problem))
        return false;
    // The PNG's length, most significant byte first: 70000 bytes give 00 01 11 70.
    for (int i = 0; i < 4; ++i)
        trailer[4 + i] = static_cast<unsigned char>(png.size() >> (24 - 8 * i));

    // Writing over the program or the picture itself would destroy what is being copied.
    if (platform::IsSameFile(target, source) || platform::IsSameFile(target, pngPath.utf8_string())) {
        problem = wxString::Format(_("Could not open %s for writing: %s"), newPath, _("it is a file being copied"));
        return false;
    }
    platform::AtomicFile copy;
    if (!copy.Open(target, platform::PlainFileMode(source))) {
        problem = wxString::Format(_("Could not open %s for writing: %s"), newPath,
                                   SaveFailureReason(copy.Refusal(), errno));
        return false;
    }
    // The order executable, PNG, trailer puts the trailer at the very end. The && chain stops at
    // the first failed write, and Commit runs only after all writes succeed.
    const bool written = CopyAll(executable, copy) && copy.Write(png.data(), png.size()) &&
                         copy.Write(trailer, sizeof trailer) && copy.Commit();
    if (!written)
        problem = wxString::Format(_("Could not write %s: %s"), newPath, SaveFailureReason(copy.Refusal(), errno));
    return written;
}

bool SetAboutArtwork(const wxString& sourcePath, const wxString& pngPath, const wxString& newPath,
                     const wxString& colourText)
{
    wxString problem;
    if (WriteAboutArtwork(sourcePath, pngPath, newPath, colourText, problem))
        return true;
    // An empty problem means a silent failure, which shows no message.
    if (!problem.empty())
        ShowError(nullptr, problem);
    return false;
}
