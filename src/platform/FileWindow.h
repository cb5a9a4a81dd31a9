#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A file read through a window that moves with the reader: a day file of any size can be
// walked byte by byte or header by header without holding it in memory. Reads are plain
// positioned reads, so a failing disk gives an error here instead of a fault in a mapping.
class FileWindow {
public:
    explicit FileWindow(size_t windowBytes = size_t(1) << 20);
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Opens for reading and takes the file's size at this moment; later growth is not seen.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int64_t size() const { return size_; }

    // The bytes from pos to the end of the window, at least min(want, size - pos) of them
    // (want is at most the window size). Empty at or beyond the end, or when a read failed.
    std::span<const uint8_t> bytesAt(int64_t pos, size_t want) {
        if (pos >= winStart_ && pos + int64_t(want) <= winStart_ + int64_t(winLen_)) {
            return {buffer_.data() + (pos - winStart_), winLen_ - size_t(pos - winStart_)};
        }
        return load(pos, want);
    }

    // Copies len bytes at pos into out; false when they are not all there or a read failed.
    bool readExact(int64_t pos, void* out, size_t len);

    // Set once a read failed: the system's description of the failure.
    bool failed() const { return !error_.empty(); }
    const std::string& errorText() const { return error_; }

private:
    std::span<const uint8_t> load(int64_t pos, size_t want);

    int fd_ = -1;
    int64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    int64_t winStart_ = 0;
    size_t winLen_ = 0;
    std::string error_;
};

// Opens path with open(2)'s flags only when it is a regular file (a symbolic link to one
// counts). The open itself never waits: a named pipe or a device named like a day file is
// refused at once instead of hanging its reader. The descriptor comes back blocking and
// close-on-exec; -1 with the reason in error otherwise.
// With sizeBytes, the file's size as the open found it (no second look needed).
int openRegularFile(const std::string& path, int flags, std::string* error = nullptr,
                    int64_t* sizeBytes = nullptr);
// True when path names a regular file (checked as openRegularFile opens it).
bool isRegularFileAt(const std::string& path, std::string* error = nullptr);

// Positioned read that retries short reads and interruptions; the number of bytes read
// (less than len only at the end of the file), or -1 with errno set.
int64_t readFully(int fd, int64_t pos, void* out, size_t len);
// Writes every byte, retrying short writes and interruptions; false with errno set.
bool writeFully(int fd, const void* data, size_t len);
