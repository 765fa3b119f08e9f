// Bytes for a pipe, written by a thread of their own: the caller never waits for the reader.
// ffmpeg opens its inputs one after the other and reads ahead on the first before it opens the
// second, so the soundtrack must be able to wait in memory (at most the whole show's, 24 MB)
// while the frames go in.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class PipeWriter {
  public:
    explicit PipeWriter(int fd);
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;
    ~PipeWriter();

    // Queues `size` bytes; false once a write has failed (the reader is gone).
    bool Write(const void* data, size_t size);
    // Writes what is queued, then closes the pipe. False when a write failed.
    bool Close();

  private:
    void Main();

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint8_t> pending_;
    bool closing_ = false;
    bool failed_ = false;
    bool closed_ = false;
    std::thread thread_;
};
