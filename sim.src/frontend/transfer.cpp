// The front end's application messages: text, picture pieces and the
// transfers they belong to, and 3-3-2 colour bytes.
#include "transfer.h"

#include "alloc.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace layersim {

// Byte positions follow the message layout: 87 pixel bytes occupy 7 to 93, so the transfer id
// starts right after them at 94.
constexpr std::size_t width_at = 1, height_at = 3, offset_at = 5, pixels_at = 7;
constexpr std::size_t transfer_at = 94, number_at = 98;

// Low byte first. Example: 0x1234 stores 0x34 then 0x12. Bits above the low 16 are dropped.
static void put16(char *m, std::size_t at, unsigned v)
{
    m[at] = char(v & 0xff);
    m[at + 1] = char((v >> 8) & 0xff);
}

static unsigned get16(const char *m, std::size_t at)
{
    // Casting to unsigned char first keeps bytes of 0x80 and above from sign-extending into the
    // high bits.
    return unsigned(static_cast<unsigned char>(m[at])) |
           unsigned(static_cast<unsigned char>(m[at + 1])) << 8;
}

static void put32(char *m, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        m[at + i] = char((v >> (8 * i)) & 0xff);
}

static std::uint32_t get32(const char *m, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= std::uint32_t(static_cast<unsigned char>(m[at + i])) << (8 * i);
    return v;
}

char *make_text_message(const char *text)
{
    // The block is zeroed, so the text always ends with a zero byte and byte 511 stays zero.
    char *m = static_cast<char *>(sim_calloc(1, message_size));
    m[0] = 'M';
    std::size_t n = std::strlen(text);
    if (n > max_text_bytes) {
        n = max_text_bytes;
        // Back off over continuation bytes (10xxxxxx), so that no character
        // is cut in two.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
            n--;
    }
    std::memcpy(m + 1, text, n);
    return m;
}

std::string message_text(const char *data)
{
    const char *text = data + 1;
    // strnlen stops at 511 bytes, so a message with no zero byte still ends.
    return std::string(text, strnlen(text, message_size - 1));
}

char *make_piece_message(const unsigned char *pixels, int width, int height, int offset,
                         std::uint32_t transfer, std::uint32_t number)
{
    char *m = static_cast<char *>(sim_calloc(1, message_size));
    m[0] = 'G';
    put16(m, width_at, unsigned(width));
    put16(m, height_at, unsigned(height));
    put16(m, offset_at, unsigned(offset));
    int size = width * height;
    // Example: a 10 x 10 picture at offset 87 copies 13 pixels. An offset at or past the end
    // copies none, and the rest of the pixel area stays zero.
    int n = offset < size ? std::min(piece_pixels, size - offset) : 0;
    if (n > 0)
        std::memcpy(m + pixels_at, pixels + offset, std::size_t(n));
    put32(m, transfer_at, transfer);
    put32(m, number_at, number);
    return m;
}

bool read_piece(const char *data, Piece *piece)
{
    if (data[0] != 'G')
        return false;
    Piece p;
    p.width = int(get16(data, width_at));
    p.height = int(get16(data, height_at));
    p.offset = int(get16(data, offset_at));
    p.transfer = get32(data, transfer_at);
    p.number = get32(data, number_at);
    // The pointer aims into `data` and is valid only while that message lives.
    p.bytes = reinterpret_cast<const unsigned char *>(data + pixels_at);
    long size = long(p.width) * p.height;
    // An offset equal to the size passes and yields a piece of 0 pixels.
    if (p.width <= 0 || p.height <= 0 || size > max_picture_pixels || p.offset > size)
        return false;
    p.pixels = int(std::min<long>(piece_pixels, size - p.offset));
    *piece = p;
    return true;
}

// Example: width 10 and index 23 give x 3 and y 4.
void pixel_place(int width, int index, int *x, int *y)
{
    *x = index % width;
    *y = index / width + picture_top;
}

bulkData_t BulkData[max_app_nodes];
// Incremented before use, so the first transfer id is 1.
static std::uint32_t transfers_started;

void initBulkData()
{
    for (bulkData_t &b : BulkData)
        b = bulkData_t{{}, 0, 0, 0, 0, 0, 0, -1};
}

void keep_capture(int n, std::vector<unsigned char> pixels, int width, int height)
{
    // n must be below max_app_nodes.
    bulkData_t &b = BulkData[n];
    b.data = std::move(pixels);
    b.width = width;
    b.height = height;
    b.size = width * height;
    b.offset = 0;
    // Id 0 never matches in next_piece, so pieces of a running transfer stop getting successors.
    b.transfer = 0;  // a transfer of the old picture ends here: no transfer has id 0
}

// The piece at the transfer's offset, numbered one after the last.
static char *piece_of(bulkData_t &b)
{
    // The piece is numbered one past the last handed out, then recorded as the last. The offset
    // advances a full 87 even when the final piece is shorter.
    char *m = make_piece_message(b.data.data(), b.width, b.height, b.offset, b.transfer,
                                 b.last_piece + 1);
    b.last_piece++;
    b.offset += piece_pixels;
    return m;
}

char *start_transfer(int n, int src)
{
    bulkData_t &b = BulkData[n];
    if (b.data.empty())
        return nullptr;
    b.src = src;
    b.offset = 0;
    b.transfer = ++transfers_started;
    // Adding 1 to the largest uint32 value wraps it to 0.
    b.last_piece = std::uint32_t(-1);  // so that the first piece is number 0
    return piece_of(b);
}

char *next_piece(const char *data, int *n)
{
    Piece piece;
    if (!read_piece(data, &piece))
        return nullptr;
    // Only the node whose current transfer and last piece match both fields continues. A stale or
    // repeated piece matches no node.
    for (int k = 0; k < max_app_nodes; k++) {
        bulkData_t &b = BulkData[k];
        if (b.data.empty() || b.transfer != piece.transfer || b.last_piece != piece.number)
            continue;
        // Example: a 100-pixel picture reaches offset 174 after its second piece, so a reply to
        // that piece ends the transfer.
        if (b.offset > b.size)
            return nullptr;  // the transfer is complete
        *n = k;
        return piece_of(b);
    }
    return nullptr;
}

// A channel of a true-colour visual: where its bits are and how many.
struct Channel {
    int shift, bits;
    // The shift is the count of zero bits below the mask and bits is the run of ones above them.
    // Example: mask 0xf800 gives shift 11 and bits 5. A zero mask gives 0 for both, so the channel
    // converts to and from 0.
    explicit Channel(unsigned long mask) : shift(0), bits(0)
    {
        if (!mask)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        while (mask & 1) {
            mask >>= 1;
            bits++;
        }
    }
    unsigned long max() const { return bits ? (1ul << bits) - 1 : 0; }
    // The channel's value scaled to `to` bits, rounded.
    unsigned to_bits(unsigned long pixel, int to) const
    {
        unsigned long v = (pixel >> shift) & max();
        unsigned long top = (1ul << to) - 1;
        // Rounded rescale. Example: a 5-bit value 16 to 3 bits is (16 * 7 + 15) / 31 = 4, and 31
        // becomes 7.
        return max() ? unsigned((v * top + max() / 2) / max()) : 0;
    }
    unsigned long from_bits(unsigned v, int from) const
    {
        unsigned long top = (1ul << from) - 1;
        // Inverse rescale. Example: a 3-bit value 7 into a 5-bit channel is (7 * 31 + 3) / 7 = 31,
        // then shifted into place.
        return ((v * max() + top / 2) / top) << shift;
    }
};

unsigned char pixel_to_332(unsigned long pixel, const Channel_masks &m)
{
    Channel r(m.red), g(m.green), b(m.blue);
    // Red fills the top 3 bits, green the next 3 and blue the low 2.
    return static_cast<unsigned char>(r.to_bits(pixel, 3) << 5 | g.to_bits(pixel, 3) << 2 |
                                      b.to_bits(pixel, 2));
}

unsigned long pixel_from_332(unsigned char byte, const Channel_masks &m)
{
    Channel r(m.red), g(m.green), b(m.blue);
    // Splits the byte the same way: bits 7 to 5 red, 4 to 2 green, 1 to 0 blue.
    return r.from_bits(byte >> 5, 3) | g.from_bits((byte >> 2) & 7, 3) | b.from_bits(byte & 3, 2);
}

} // namespace layersim
