#pragma once

#include <cstddef>
#include <cstdint>
#include <wx/image.h>
#include <wx/string.h>

// A customised copy of the program carries its about-box artwork at its end: the PNG, then an
// 11-byte trailer (the magic 'V' 'R' 'H' 0, the PNG's length big-endian, red, green, blue).

// Reads the trailer of the file at the path. With no buffer, or a length smaller than the
// PNG's, it sets the length to the PNG's size; with a buffer of at least that size it copies the
// PNG. Both store the three colour bytes. False when the file has no well-formed trailer (a
// length that does not fit in the file included) or cannot be read.
bool ReadAboutArtwork(const wxString& executablePath, unsigned char* buffer, uint32_t& length, unsigned char colour[3]);

// The artwork is drawn at its own size into the about box (the built-in one is 400 x 300): a
// picture wider or taller than this is no artwork for the box, and decoding it could freeze
// the box and take more memory than the machine has.
constexpr uint32_t kMaxArtworkSide = 2048;

// True when the bytes begin as a PNG whose header gives a width and a height between 1 and
// kMaxArtworkSide; read from the header alone, before anything is decoded.
bool IsArtworkSizeSane(const unsigned char* png, size_t length);

// A PNG of the largest sane size, stored without compression at 16 bits a channel, stays well
// below this; a larger file is refused unread.
constexpr size_t kMaxArtworkBytes = size_t{40} << 20;

// The about box's own test of a picture: a PNG of a sane size that decodes. The picture, when
// it is taken.
bool DecodeArtwork(const unsigned char* png, size_t length, wxImage& picture);

// Writes a copy of the source executable with the PNG and the trailer appended, as a new file
// beside nothing else: written through a temporary file, with the source's permission bits
// (never set-id). The PNG must be a regular file of at most kMaxArtworkBytes that the about box
// takes (DecodeArtwork); it is read and checked before anything is written, and no temporary
// file is left on any failure. True on success; otherwise false with the text that tells the
// user why (empty when the source executable cannot be opened, which fails silently).
bool WriteAboutArtwork(const wxString& sourcePath, const wxString& pngPath, const wxString& newPath,
                       const wxString& colourText, wxString& problem);

// WriteAboutArtwork that shows its own error message.
bool SetAboutArtwork(const wxString& sourcePath, const wxString& pngPath, const wxString& newPath,
                     const wxString& colourText);

// The three colour bytes of a text of hexadecimal digit pairs ("FF8000"); a pair that does not
// start with a hexadecimal digit, or is missing, gives 0.
void ParseArtworkColour(const wxString& colourText, unsigned char colour[3]);
