/*
 * Wraps POSIX calls on paths passed as UTF-8 bytes, answering with optional values, or false plus
 * the system's error text. writeFileWhole builds on writeFully and renameNoReplace so that a file
 * is put into place by a single rename. readRegularFile opens through openRegularFile, so only
 * regular files are read.
 */
#include "platform/FileOps.h"

#include "platform/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path) {
    return path.toUtf8();
}

void setError(std::string* error, int err) {
    if (error) {
        *error = std::strerror(err);
    }
}

} // namespace

std::optional<std::vector<QString>> listFolder(const QString& folder) {
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<QString> names;
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // and looked at only once it returns null.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.push_back(QString::fromUtf8(name));
        }
        errno = 0;
    }
    // The outcome is taken before closedir, which may itself change errno.
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) {
        return std::nullopt;
    }
    return names;
}

std::optional<uint64_t> entrySize(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return uint64_t(st.st_size);
}

bool entryPresent(const QString& path) {
    struct stat st {};
    // lstat, not stat, so a link whose target is gone still counts as present.
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isFolderEntry(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileIdentity> fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool renameNoReplace(const QString& from, const QString& to, std::string* error) {
    const QByteArray src = native(from);
    const QByteArray dst = native(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only EINVAL and ENOSYS, the answers when the flag is unsupported, lead to the fallback.
    // EEXIST and every other error are returned as they are.
    if (errno != EINVAL && errno != ENOSYS) {
        setError(error, errno);
        return false;
    }
    // A file system without the no-replace flag: a hard link fails when the name is taken,
    // then the old name goes. (Folders cannot be linked; they are refused here.)
    if (::link(src.constData(), dst.constData()) != 0) {
        setError(error, errno);
        return false;
    }
    ::unlink(src.constData());
    // At this point the new name was linked and the old name unlinked.
    return true;
}

bool writeFileWhole(const QString& path, const QByteArray& bytes, bool replace,
                    std::string* error, int* errorCode) {
    const auto fail = [&](int err) {
        setError(error, err);
        if (errorCode) {
            *errorCode = err;
        }
        return false;
    };
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QString name = path.mid(slash + 1);
    // The temporary file sits in the target's own folder, so the final rename stays on one file
    // system. "/a/day.log" gives "/a/.day.log-XXXXXX", and a bare "day.log" gives
    // "./.day.log-XXXXXX".
    QByteArray temp = native(folder + QStringLiteral("/.") + name + QStringLiteral("-XXXXXX"));
    // mkostemp replaces the six X's with a unique name and creates the file; fchmod below sets its
    // mode to 0644.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    // Every byte, on the disk, and a clean close: a full disk shows at one of these.
    int err = 0;
    if (!writeFully(fd, bytes.constData(), size_t(bytes.size())) || ::fsync(fd) != 0 ||
        ::fchmod(fd, 0644) != 0) {
        err = errno;
    }
    // The descriptor is closed on every path. A close error counts only when nothing failed before
    // it.
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0) {
        if (replace) {
            if (::rename(temp.constData(), native(path).constData()) != 0) {
                err = errno;
            }
        } else if (!renameNoReplace(QString::fromUtf8(temp), path)) {
            // errno here is what the failing renameat2 or link inside renameNoReplace left, e.g.
            // EEXIST when the name is taken.
            err = errno;
        }
    }
    // The temporary file is removed on any failure, so nothing of a failed write stays beside the
    // target.
    if (err != 0) {
        ::unlink(temp.constData());
        return fail(err);
    }
    return true;
}

bool isNoSpaceError(int errorCode) {
    return errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG;
}

bool removeFileEntry(const QString& path, std::string* error) {
    if (::unlink(native(path).constData()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(const QString& path, std::string* error) {
    int64_t size = 0;
    const int fd = openRegularFile(native(path).toStdString(), O_RDONLY, error, &size);
    if (fd < 0) {
        return std::nullopt;
    }
    // Plain reads into a buffer of the size the open found (one byte more, so a file that
    // has grown since is read on): the day list reads every day's marker log this way.
    QByteArray data(qsizetype(std::max<int64_t>(size, 0)) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            data.resize(data.size() * 2);
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            if (error) {
                *error = std::strerror(err);
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    ::close(fd);
    // Cuts off the unused tail, so the result holds exactly the bytes read.
    data.truncate(filled);
    return data;
}

EntryKind entryKind(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        return EntryKind::missing;
    }
    if (S_ISREG(st.st_mode)) {
        return EntryKind::regularFile;
    }
    // A symbolic link, pipe or device answers other, since lstat looks at the link itself.
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

bool leadsToRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> regularFileSize(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return uint64_t(st.st_size);
}
