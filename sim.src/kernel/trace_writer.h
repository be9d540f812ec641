// Standard output formatted and written by a second thread.
//
// A long headless run writes its trace at a gigabyte a minute or more;
// formatting the lines and the system calls that put them into a file take
// about as long as the simulation that produces them. With the writer
// started, what is written to standard output is collected in blocks of
// entries, each either text or a trace line not yet formatted (its format,
// taken apart beforehand, and its arguments), and a thread renders the
// blocks and writes them while the simulation goes on. The bytes, and
// their order relative to standard error, are the same: whatever writes to
// standard error first calls flush_trace(), which waits until every block
// is written.
#pragma once

#include <cstddef>
#include <vector>

namespace layersim {

// A growable byte buffer that keeps its storage: the blocks of entries and
// the text a block is rendered into.
struct ByteBuffer {
    std::vector<char> bytes;
    std::size_t used = 0;

    // Room for n more bytes at the end; advance used by what is written.
    char *room(std::size_t n)
    {
        if (used + n > bytes.size())
            bytes.resize(2 * (used + n));
        return bytes.data() + used;
    }
};

// Renders the entries of one block (see trace_writer_room) after out.used.
// Called on the writer's thread, one block at a time, in order.
using EntryRenderer = void (*)(const char *entries, std::size_t n, ByteBuffer &out);

// Entry kinds: text is the kind byte, a 32-bit length and the bytes; any
// other kind is the renderer's own.
constexpr char text_entry = 'T';

// Puts the writer between standard output and its file, when that is worth
// it: standard output is not a terminal and the process may run on more
// than one processor. What standard output held until then is written
// first; everything written to standard output afterwards becomes text
// entries. False when the writer was not started (nothing changes then).
bool start_trace_writer(EntryRenderer render);

// Room for an entry of up to n bytes at the end of the open block, valid
// until the next call here; trace_writer_add() then takes the first n bytes
// written there. An entry written here comes after all the text standard
// output's buffer held (the caller flushes it first).
char *trace_writer_room(std::size_t n);
// Takes the entry; hands the block over when it is full (and waits for the
// thread when too many are waiting). 0, or the errno of the first failed
// write, after which nothing more is written.
int trace_writer_add(std::size_t n);

// Hands over the open block and waits until every block is written: 0, or
// the errno of the first write that failed. Immediately 0 without a writer.
int drain_trace_writer();

} // namespace layersim
