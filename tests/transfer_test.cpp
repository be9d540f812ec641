// The front end's application messages without a display: text limits,
// picture pieces, and the 3-3-2 colour bytes of true-colour displays.
#include "transfer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace layersim {
namespace {

std::string sent_text(const std::string &text)
{
    char *m = make_text_message(text.c_str());
    EXPECT_EQ(m[0], 'M');
    std::string got = message_text(m);
    std::free(m);
    return got;
}

TEST(Messages, TextsAreCutAtACharacterBoundary)
{
    std::string euro = "\xe2\x82\xac";  // three bytes
    std::string e_acute = "\xc3\xa9";   // two bytes
    std::string euros;
    for (int i = 0; i < 200; i++)
        euros += euro;
    std::string acutes;
    for (int i = 0; i < 300; i++)
        acutes += e_acute;
    struct {
        std::string text;
        std::string expected;
    } const cases[] = {
        {"hello [x] $y \"z\" {w}", "hello [x] $y \"z\" {w}"},
        {"", ""},
        {std::string(510, 'a'), std::string(510, 'a')},
        {std::string(600, 'a'), std::string(510, 'a')},
        {acutes, acutes.substr(0, 510)},
        {"a" + euros, ("a" + euros).substr(0, 508)},  // the euro at 508..510 would be cut
    };
    for (const auto &c : cases)
        EXPECT_EQ(sent_text(c.text), c.expected) << c.text.size() << " bytes";
}

TEST(Messages, TheReceiverReadsAtMost511Bytes)
{
    std::vector<char> m(message_size, 'x');
    m[0] = 'M';
    EXPECT_EQ(message_text(m.data()).size(), 511u);
}

// The pieces a picture travels in: offsets and pixel counts.
std::vector<Piece> pieces_of(int width, int height)
{
    std::vector<unsigned char> pixels(std::size_t(width * height));
    for (std::size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(i);
    std::vector<Piece> got;
    std::vector<char *> held;
    for (int offset = 0, number = 0; offset <= width * height; offset += piece_pixels, number++) {
        char *m = make_piece_message(pixels.data(), width, height, offset, 7, std::uint32_t(number));
        held.push_back(m);
        Piece p;
        EXPECT_TRUE(read_piece(m, &p));
        EXPECT_EQ(p.transfer, 7u);
        EXPECT_EQ(p.number, std::uint32_t(number));
        for (int i = 0; i < p.pixels; i++)
            EXPECT_EQ(p.bytes[i], pixels[std::size_t(offset + i)]);
        got.push_back(p);
    }
    for (char *m : held)
        std::free(m);
    return got;
}

TEST(Messages, PicturesTravelInPiecesOf87Pixels)
{
    struct {
        int width, height;
        std::vector<int> offsets, pixels;
    } const cases[] = {
        {10, 10, {0, 87}, {87, 13}},
        {87, 1, {0, 87}, {87, 0}},  // a multiple of 87 ends with an empty piece
        {40, 30, {}, {}},
    };
    for (const auto &c : cases) {
        std::vector<Piece> got = pieces_of(c.width, c.height);
        if (c.offsets.empty()) {
            EXPECT_EQ(got.size(), std::size_t(1200 / 87 + 1));
            EXPECT_EQ(got.back().pixels, 1200 % 87);
            continue;
        }
        ASSERT_EQ(got.size(), c.offsets.size()) << c.width << "x" << c.height;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].offset, c.offsets[i]);
            EXPECT_EQ(got[i].pixels, c.pixels[i]);
            EXPECT_EQ(got[i].width, c.width);
            EXPECT_EQ(got[i].height, c.height);
        }
    }
}

TEST(Messages, PiecesThatMakeNoPictureAreRefused)
{
    // Headers as a damaged or hostile message could carry them.
    struct {
        int width, height, offset;
    } const bad[] = {{0, 10, 0}, {10, 0, 0}, {2, 2, 5}, {300, 300, 0}};
    for (const auto &c : bad) {
        char m[message_size] = {'G'};
        m[1] = char(c.width & 0xff), m[2] = char(c.width >> 8);
        m[3] = char(c.height & 0xff), m[4] = char(c.height >> 8);
        m[5] = char(c.offset & 0xff), m[6] = char(c.offset >> 8);
        Piece p;
        EXPECT_FALSE(read_piece(m, &p)) << c.width << "x" << c.height << " at " << c.offset;
    }
    char text[message_size] = "Mhello";
    Piece p;
    EXPECT_FALSE(read_piece(text, &p));
}

TEST(Messages, PiecesArePaintedTwoRowsBelowTheirPlace)
{
    struct {
        int width, index, x, y;
    } const cases[] = {{40, 100, 20, 4}, {40, 0, 0, 2}, {10, 99, 9, 11}, {87, 87, 0, 3}};
    for (const auto &c : cases) {
        int x, y;
        pixel_place(c.width, c.index, &x, &y);
        EXPECT_EQ(x, c.x) << c.width << " " << c.index;
        EXPECT_EQ(y, c.y) << c.width << " " << c.index;
    }
}

// Follows a transfer as the application would drive it: each piece it
// sends asks for the next.
std::vector<int> offsets_sent(char *first, int node)
{
    std::vector<int> offsets;
    for (char *m = first; m;) {
        Piece p;
        EXPECT_TRUE(read_piece(m, &p));
        offsets.push_back(p.offset);
        int n = -1;
        char *next = next_piece(m, &n);
        std::free(m);
        if (next) {
            EXPECT_EQ(n, node);
        }
        m = next;
    }
    return offsets;
}

TEST(Transfers, EachPieceAsksForTheNextUntilThePictureIsThrough)
{
    initBulkData();
    EXPECT_EQ(start_transfer(3, 0), nullptr);  // nothing captured
    keep_capture(3, std::vector<unsigned char>(10 * 10, 7), 10, 10);
    EXPECT_EQ(offsets_sent(start_transfer(3, 0), 3), (std::vector<int>{0, 87}));
    keep_capture(4, std::vector<unsigned char>(87, 1), 87, 1);
    EXPECT_EQ(offsets_sent(start_transfer(4, 1), 4), (std::vector<int>{0, 87}));
}

TEST(Transfers, ARestartEndsTheOldChain)
{
    initBulkData();
    keep_capture(2, std::vector<unsigned char>(40 * 30, 5), 40, 30);
    char *old_first = start_transfer(2, 0);
    int n;
    char *old_second = next_piece(old_first, &n);
    ASSERT_NE(old_second, nullptr);
    // The user sends again while the first transfer is on its way: its
    // pieces no longer ask for more, the new one starts from the top.
    char *fresh = start_transfer(2, 0);
    EXPECT_EQ(next_piece(old_second, &n), nullptr);
    EXPECT_EQ(next_piece(old_first, &n), nullptr);
    std::vector<int> offsets = offsets_sent(fresh, 2);
    EXPECT_EQ(offsets.size(), std::size_t(1200 / 87 + 1));
    EXPECT_EQ(offsets.front(), 0);
    std::free(old_first);
    std::free(old_second);

    // A new capture during a transfer ends it too: it goes only when sent.
    char *first = start_transfer(2, 0);
    keep_capture(2, std::vector<unsigned char>(20 * 10, 9), 20, 10);
    EXPECT_EQ(next_piece(first, &n), nullptr);
    std::free(first);
    initBulkData();
}

TEST(Messages, ThreeThreeTwoColoursBothWays)
{
    const Channel_masks masks[] = {{0xff0000, 0x00ff00, 0x0000ff}, {0xf800, 0x07e0, 0x001f}};
    for (const Channel_masks &m : masks) {
        EXPECT_EQ(pixel_to_332(m.red | m.green | m.blue, m), 0xff);
        EXPECT_EQ(pixel_to_332(0, m), 0);
        EXPECT_EQ(pixel_to_332(m.red, m), 0xe0);
        EXPECT_EQ(pixel_to_332(m.blue, m), 0x03);
        // Every byte survives the trip through a pixel and back.
        for (int b = 0; b < 256; b++)
            EXPECT_EQ(pixel_to_332(pixel_from_332(static_cast<unsigned char>(b), m), m), b);
    }
    // A 24-bit colour comes back within the precision of its channel.
    const Channel_masks &m = masks[0];
    for (unsigned long c : {0x123456ul, 0xabcdeful, 0x7f7f7ful, 0xff8000ul}) {
        unsigned long back = pixel_from_332(pixel_to_332(c, m), m);
        for (int shift : {16, 8, 0}) {
            long a = long((c >> shift) & 0xff), z = long((back >> shift) & 0xff);
            EXPECT_LE(std::labs(a - z), shift == 0 ? 43 : 19) << std::hex << c;
        }
    }
}

} // namespace
} // namespace layersim
