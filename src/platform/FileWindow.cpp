/*
 * Reads files through positioned reads only. FileWindow keeps one buffer holding a stretch of the
 * file: bytesAt serves bytes from it, and load refills it starting at the requested position. open
 * records the size once, and reads beyond that size are refused. FileWindow and isRegularFileAt
 * open files only through openRegularFile, while readFully and writeFully retry short and
 * interrupted transfers.
 */
#include "platform/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The window is never smaller than 4096 bytes: asking for 100 gives 4096.
FileWindow::FileWindow(size_t windowBytes) : buffer_(std::max<size_t>(windowBytes, 4096)) {}

FileWindow::~FileWindow() {
    close();
}

bool FileWindow::open(const std::string& path) {
    // Reopening drops the earlier file and its window, and clears error_, which is the only place
    // a failure is forgotten.
    close();
    error_.clear();
    int64_t size = 0;
    const int fd = openRegularFile(path, O_RDONLY, &error_, &size);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    size_ = size;
    return true;
}

void FileWindow::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    size_ = 0;
    winStart_ = 0;
    // A zero-length window makes bytesAt load again, rather than serve bytes of the closed file.
    winLen_ = 0;
}

std::span<const uint8_t> FileWindow::load(int64_t pos, size_t want) {
    // A recorded failure is sticky: every later load returns empty until the next open.
    if (fd_ < 0 || pos < 0 || pos >= size_ || failed()) {
        return {};
    }
    (void)want; // the window is always filled as far as the file goes, which covers want
    // The window reaches as far as the file goes from pos. A 1 MiB buffer at pos 1 MiB of a 1.5
    // MiB file reads 0.5 MiB.
    size_t len = size_t(std::min<int64_t>(int64_t(buffer_.size()), size_ - pos));
    int64_t got = readFully(fd_, pos, buffer_.data(), len);
    if (got < 0) {
        error_ = std::strerror(errno);
        winLen_ = 0;
        return {};
    }
    if (size_t(got) < len) {
        // The file was cut short under us; what we took as its size no longer holds.
        error_ = "The file became shorter while it was being read";
        winLen_ = 0;
        return {};
    }
    winStart_ = pos;
    winLen_ = len;
    return {buffer_.data(), winLen_};
}

bool FileWindow::readExact(int64_t pos, void* out, size_t len) {
    // Checked against the size taken at open. The window is left untouched, so bytes already
    // served from it stay valid.
    if (fd_ < 0 || pos < 0 || pos + int64_t(len) > size_) {
        return false;
    }
    int64_t got = readFully(fd_, pos, out, len);
    if (got < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    // A short read here, from a file that was cut short, answers false without recording an error.
    return size_t(got) == len;
}

int openRegularFile(const std::string& path, int flags, std::string* error, int64_t* sizeBytes) {
    auto fail = [error](const std::string& text) {
        if (error) {
            *error = text;
        }
        return -1;
    };
    // O_NONBLOCK keeps the open of a named pipe from waiting for its other end.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A pipe without a reader or a socket, opened for writing, says only "no device".
        return fail(errno == ENXIO ? "Not a regular file" : std::strerror(errno));
    }
    struct stat st {};
    // fstat looks at the descriptor just opened, so the file checked is the one that will be read,
    // even if the path changes meanwhile.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
    }
    const int status = ::fcntl(fd, F_GETFL);
    // The non-blocking flag is dropped again, so later reads and writes wait as usual.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(std::strerror(err));
    }
    if (sizeBytes) {
        *sizeBytes = int64_t(st.st_size);
    }
    return fd;
}

bool isRegularFileAt(const std::string& path, std::string* error) {
    const int fd = openRegularFile(path, O_RDONLY, error);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

int64_t readFully(int fd, int64_t pos, void* out, size_t len) {
    size_t done = 0;
    while (done < len) {
        // Each pass reads from pos + done. A zero read means end of file, and the count read so
        // far is returned.
        ssize_t n = ::pread(fd, static_cast<char*>(out) + done, len - done, off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

bool writeFully(int fd, const void* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, static_cast<const char*>(data) + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}
