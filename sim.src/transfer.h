// The 512-byte application messages of the front end, without a display:
// text messages, and pictures cut into pieces of 87 pixels, one piece per
// message; and the 3-3-2 colour bytes that carry true-colour pixels.
//
//   byte 0      type: 'M' text, 'G' picture piece
//   text:       bytes 1..511, the text and its ending zero (at most 510 bytes)
//   piece:      1-2 width, 3-4 height, 5-6 offset of its first pixel (row-major),
//               all little-endian; 7..93 the pixel bytes; 94-97 the transfer
//               id and 98-101 the piece number, little-endian, so that a
//               piece of an old transfer is never taken for one of the
//               current transfer
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace layersim {

constexpr std::size_t message_size = 512;
constexpr std::size_t max_text_bytes = 510;
constexpr int piece_pixels = 87;
constexpr int max_picture_pixels = 65535;  // the offset field is 16 bits wide

// A text message: the text cut to 510 bytes at a UTF-8 character
// boundary, in a new zeroed message block (released with free()).
char *make_text_message(const char *text);
// The text of a received message: at most 511 bytes, to the first zero.
std::string message_text(const char *data);

struct Piece {
    int width, height;
    int offset;         // index of its first pixel
    int pixels;         // how many of its 87 bytes are pixels
    std::uint32_t transfer;
    std::uint32_t number;  // 0 for the first piece of a transfer
    const unsigned char *bytes;
};

// The piece of a picture of width x height pixels (row-major bytes) that
// starts at offset, in a new zeroed message block (released with free()).
char *make_piece_message(const unsigned char *pixels, int width, int height, int offset,
                         std::uint32_t transfer, std::uint32_t number);
// Reads a picture piece; false when the message is not one or its sizes
// make no picture (a width or height of 0, more than 65535 pixels, an
// offset past the end).
bool read_piece(const char *data, Piece *piece);

// The 3-3-2 byte of a pixel on a true-colour visual with these channel
// masks, and the pixel it stands for.
struct Channel_masks {
    unsigned long red, green, blue;
};
unsigned char pixel_to_332(unsigned long pixel, const Channel_masks &m);
unsigned long pixel_from_332(unsigned char byte, const Channel_masks &m);

} // namespace layersim
