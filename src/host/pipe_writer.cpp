/*
 * Decouples a producer from a slow pipe. Write appends to a queue under the mutex, and the thread
 * takes the whole queue at once and writes it with the mutex released. Close lets the queue drain,
 * joins the thread and only then closes the descriptor.
 */
#include "host/pipe_writer.h"

#include <unistd.h>

#include <cerrno>

// The thread may run at once; thread_ is declared last, so the members it uses are already
// initialised.
PipeWriter::PipeWriter(int fd) : fd_(fd), thread_(&PipeWriter::Main, this) {}

PipeWriter::~PipeWriter() {
    Close();
}

bool PipeWriter::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_ || closing_) {
            return false;
        }
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    wake_.notify_one();
    return true;
}

bool PipeWriter::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return !failed_;
        }
        closed_ = true;
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
    close(fd_);
    // Read without the mutex: the thread that sets it has been joined.
    return !failed_;
}

void PipeWriter::Main() {
    std::vector<uint8_t> chunk;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) {
            return;  // closing, all written
        }
        // Swapping hands the emptied buffer back to the queue, so its capacity is reused.
        chunk.swap(pending_);
        pending_.clear();
        lock.unlock();
        const uint8_t* p = chunk.data();
        size_t left = chunk.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t n = write(fd_, p, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        lock.lock();
        if (!ok) {
            failed_ = true;
            pending_.clear();
            return;
        }
    }
}
