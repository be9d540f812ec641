// Standard output written by a second thread.
//
// A long headless run writes its trace at a gigabyte a minute or more, and
// the system calls that put it into a file take about as long as the
// simulation that produces it. With the writer started, standard output is
// a stream of the same buffering whose full blocks are handed to a thread
// that does the writing, so that the two overlap on a machine with more
// than one processor. The bytes, and their order relative to standard
// error, are the same: whatever writes to standard error first calls
// flush_trace(), which waits until every block handed over is written.
#pragma once

namespace layersim {

// Puts the writer between standard output and its file, when that is worth
// it: standard output is not a terminal and the process may run on more
// than one processor. What standard output held until then is written
// first. False when the writer was not started (nothing changes then).
bool start_trace_writer();

// Waits until every block handed to the writer is written: 0, or the errno
// of the first write that failed (the blocks after it are dropped).
// Immediately 0 without a writer.
int drain_trace_writer();

// The errno of the first failed write, 0 when none failed or there is no
// writer; does not wait.
int trace_writer_error();

} // namespace layersim
