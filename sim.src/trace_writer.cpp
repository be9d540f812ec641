// Standard output written by a second thread; see trace_writer.h.
//
// Standard output is replaced by a stream made with fopencookie() (glibc
// lets a program assign to stdout), so that everything written to standard
// output, the trace and any other text, goes through the one buffer in
// order. Its write function copies each block the C library flushes into
// a spare buffer and queues it; the thread writes the queue to the file
// descriptor in order. At most a few blocks wait at once: a slow reader
// holds the run back as before, with a bounded amount of memory.
#include "trace_writer.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace layersim {

namespace {

constexpr std::size_t buffer_bytes = 1 << 20;
constexpr std::size_t blocks_in_flight = 4;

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

class Writer {
public:
    explicit Writer(int fd) : fd_(fd)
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

    // Queues a copy of the block; -1 with errno once a write has failed.
    ssize_t put(const char *data, std::size_t size)
    {
        if (direct_) {
            int e = write_all(fd_, data, size);
            return e ? (errno = e, -1) : ssize_t(size);
        }
        std::vector<char> block;
        {
            std::unique_lock lock(mutex_);
            written_.wait(lock, [this] { return error_ || queued_.size() + busy_ < blocks_in_flight; });
            if (error_) {
                errno = error_;
                return -1;
            }
            if (!spare_.empty()) {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        block.assign(data, data + size);
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(std::move(block));
        }
        queued_or_stopping_.notify_one();
        return ssize_t(size);
    }

    int drain()
    {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [this] { return queued_.empty() && !busy_; });
        return error_;
    }

    int error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    // Writes what is queued, ends the thread; later blocks are written at
    // once by the caller's thread (the C library's own flush at exit).
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_or_stopping_.notify_one();
        thread_.join();
        direct_ = true;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_or_stopping_.wait(lock, [this] { return !queued_.empty() || stopping_; });
            if (queued_.empty())
                return;
            std::vector<char> block = std::move(queued_.front());
            queued_.pop_front();
            busy_ = true;
            bool failed = error_ != 0;
            lock.unlock();
            // After a failure the rest is dropped: the run is ending.
            int e = failed ? 0 : write_all(fd_, block.data(), block.size());
            lock.lock();
            if (e && !error_)
                error_ = e;
            busy_ = false;
            block.clear();
            spare_.push_back(std::move(block));
            written_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable queued_or_stopping_, written_;
    std::deque<std::vector<char>> queued_;
    std::vector<std::vector<char>> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    bool direct_ = false;  // set once the thread has ended
    int error_ = 0;
    std::thread thread_;
};

Writer *writer;

ssize_t cookie_write(void *, const char *data, std::size_t size)
{
    return writer->put(data, size);
}

void stop_at_exit()
{
    std::fflush(stdout);
    writer->drain();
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

bool start_trace_writer()
{
    if (writer || isatty(STDOUT_FILENO) || !more_than_one_processor())
        return false;
    cookie_io_functions_t io{};
    io.write = cookie_write;
    FILE *stream = fopencookie(nullptr, "w", io);
    if (!stream)
        return false;
    static char buffer[buffer_bytes];
    if (std::setvbuf(stream, buffer, _IOFBF, sizeof buffer) != 0) {
        std::fclose(stream);
        return false;
    }
    std::fflush(stdout);  // what came before goes first, from this thread
    writer = new Writer(STDOUT_FILENO);  // lives until the process ends
    stdout = stream;
    std::atexit(stop_at_exit);
    return true;
}

int drain_trace_writer()
{
    return writer ? writer->drain() : 0;
}

int trace_writer_error()
{
    return writer ? writer->error() : 0;
}

} // namespace layersim
