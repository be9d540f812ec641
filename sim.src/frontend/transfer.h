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

#include "registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Where the pixel at `index` of a picture `width` wide is painted: its
// column, and its row two below the picture's own, as it was captured.
constexpr int picture_top = 2;
void pixel_place(int width, int index, int *x, int *y);

// One picture transfer per sending node.
struct bulkData_t {
    std::vector<unsigned char> data;  // the captured pixels, row-major; empty: none
    int width, height;
    int size;
    int offset;                // the next pixel to send
    std::uint32_t transfer;    // with last_piece, the last piece handed to the application
    std::uint32_t last_piece;
    int src;                   // registration slot of the sending application; -1: none
};
extern bulkData_t BulkData[max_app_nodes];

// No capture and no transfer for any node.
void initBulkData();
// Keeps node n's captured picture for its next transfer.
void keep_capture(int n, std::vector<unsigned char> pixels, int width, int height);
// Starts a new transfer of node n's capture (src: its application's
// registration slot) and gives its first piece; null when n holds none.
// Pieces of an earlier transfer of n no longer match anything.
char *start_transfer(int n, int src);
// The piece after `data`, which an application has just sent, with the
// sending node in *n; null when data is not the last piece of a current
// transfer (it was restarted) or the transfer is complete.
char *next_piece(const char *data, int *n);

// The 3-3-2 byte of a pixel on a true-colour visual with these channel
// masks, and the pixel it stands for.
struct Channel_masks {
    unsigned long red, green, blue;
};
unsigned char pixel_to_332(unsigned long pixel, const Channel_masks &m);
unsigned long pixel_from_332(unsigned char byte, const Channel_masks &m);

} // namespace layersim
