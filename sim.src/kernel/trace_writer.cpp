// Standard output formatted and written by a second thread; see
// trace_writer.h.
//
// Standard output is replaced by a stream made with fopencookie() (glibc
// lets a program assign to stdout), so that whatever is written to it with
// the C library arrives here, in order, as text entries of the open block;
// trace lines are added as entries directly. A full block is queued for
// the thread, which renders it and writes it to the file descriptor. At
// most a few blocks wait at once: a slow reader holds the run back as
// before, with a bounded amount of memory.
#include "trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace layersim {

namespace {

constexpr std::size_t block_bytes = 1 << 18;
constexpr std::size_t blocks_waiting = 4;
constexpr std::size_t text_entry_max = std::size_t(1) << 30;  // fits the length field

// Writes all of it, through interruptions and short writes: 0 or errno.
int write_all(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += w;
        n -= std::size_t(w);
    }
    return 0;
}

// An empty block with room for a whole block of entries and a little more.
ByteBuffer fresh_block()
{
    ByteBuffer b;
    b.bytes.resize(block_bytes + 4096);
    return b;
}

class Writer {
public:
    Writer(int fd, EntryRenderer render) : fd_(fd), render_(render), open_(fresh_block())
    {
        // The signals that stop a run are for the simulation's thread, which
        // decides what a stop means. SIGPIPE is raised by the write itself,
        // in this thread, and ends the program as it would without it.
        sigset_t stops, previous;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, sig);
        pthread_sigmask(SIG_BLOCK, &stops, &previous);
        thread_ = std::thread([this] { run(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    // The simulation's side: entries go into the open block.
    char *room(std::size_t n)
    {
        return open_.room(n);
    }

    int add(std::size_t n)
    {
        open_.used += n;
        return open_.used >= block_bytes ? hand_over() : failed_;
    }

    int add_text(const char *data, std::size_t size)
    {
        int e = failed_;
        while (size > 0 && !e) {
            std::uint32_t len = std::uint32_t(std::min(size, text_entry_max));
            char *p = room(1 + 4 + len);
            *p = text_entry;
            std::memcpy(p + 1, &len, 4);
            std::memcpy(p + 5, data, len);
            e = add(1 + 4 + len);
            data += len;
            size -= len;
        }
        return e;
    }

    // Queues the open block (unless empty) and opens a spare one: 0 or the
    // first failure's errno.
    int hand_over()
    {
        if (direct_)
            return write_directly();
        std::unique_lock lock(mutex_);
        if (open_.used > 0) {
            written_.wait(lock, [this] { return error_ || queued_.size() + busy_ < blocks_waiting; });
            if (!error_) {
                queued_.push_back(std::move(open_));
                queued_or_stopping_.notify_one();
                if (!spare_.empty()) {
                    open_ = std::move(spare_.back());
                    spare_.pop_back();
                } else {
                    open_ = fresh_block();
                }
            }
            open_.used = 0;
        }
        failed_ = error_;
        return failed_;
    }

    int drain()
    {
        hand_over();
        std::unique_lock lock(mutex_);
        written_.wait(lock, [this] { return queued_.empty() && !busy_; });
        failed_ = error_;
        return failed_;
    }

    // Writes what is queued and ends the thread; what comes later (the C
    // library's own flush at exit) is rendered and written at once.
    void stop()
    {
        drain();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_or_stopping_.notify_one();
        thread_.join();
        direct_ = true;
    }

private:
    int write_directly()
    {
        if (!failed_ && open_.used > 0) {
            out_.used = 0;
            render_(open_.bytes.data(), open_.used, out_);
            failed_ = write_all(fd_, out_.bytes.data(), out_.used);
        }
        open_.used = 0;
        return failed_;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_or_stopping_.wait(lock, [this] { return !queued_.empty() || stopping_; });
            if (queued_.empty())
                return;
            ByteBuffer block = std::move(queued_.front());
            queued_.pop_front();
            busy_ = true;
            bool failed = error_ != 0;
            lock.unlock();
            // After a failure the rest is dropped: the run is ending.
            int e = 0;
            if (!failed) {
                out_.used = 0;
                render_(block.bytes.data(), block.used, out_);
                e = write_all(fd_, out_.bytes.data(), out_.used);
            }
            lock.lock();
            if (e && !error_)
                error_ = e;
            busy_ = false;
            block.used = 0;
            spare_.push_back(std::move(block));
            written_.notify_all();
        }
    }

    // Each thread's own fields on cache lines of their own: a line that
    // both threads write would travel between their caches with every
    // trace line.
    const int fd_;
    const EntryRenderer render_;
    alignas(64) ByteBuffer open_;  // the simulation's thread only
    int failed_ = 0;          // error_ as last seen by the simulation's thread
    alignas(64) ByteBuffer out_;  // the writer's thread only (after stop, the other's)
    alignas(64) std::mutex mutex_;
    std::condition_variable queued_or_stopping_, written_;
    std::deque<ByteBuffer> queued_;
    std::vector<ByteBuffer> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    bool direct_ = false;  // set once the thread has ended
    int error_ = 0;
    std::thread thread_;
};

Writer *writer;

ssize_t cookie_write(void *, const char *data, std::size_t size)
{
    if (int e = writer->add_text(data, size)) {
        errno = e;
        return -1;
    }
    return ssize_t(size);
}

void stop_at_exit()
{
    std::fflush(stdout);
    writer->stop();
}

bool more_than_one_processor()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    return CPU_COUNT(&set) > 1;
}

} // namespace

bool start_trace_writer(EntryRenderer render)
{
    if (writer || isatty(STDOUT_FILENO) || !more_than_one_processor())
        return false;
    cookie_io_functions_t io{};
    io.write = cookie_write;
    FILE *stream = fopencookie(nullptr, "w", io);
    if (!stream)
        return false;
    // Text collects here between trace lines; a trace line's entry first
    // flushes it into the open block.
    static char buffer[block_bytes];
    if (std::setvbuf(stream, buffer, _IOFBF, sizeof buffer) != 0) {
        std::fclose(stream);
        return false;
    }
    std::fflush(stdout);  // what came before goes first, from this thread
    writer = new Writer(STDOUT_FILENO, render);  // lives until the process ends
    stdout = stream;
    std::atexit(stop_at_exit);
    return true;
}

char *trace_writer_room(std::size_t n)
{
    return writer->room(n);
}

int trace_writer_add(std::size_t n)
{
    return writer->add(n);
}

int drain_trace_writer()
{
    return writer ? writer->drain() : 0;
}

} // namespace layersim
