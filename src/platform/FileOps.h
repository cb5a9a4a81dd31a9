#pragma once

// Plain file-system operations with the system's own error texts, for the archive's
// housekeeping: listing in the file system's order, sizes that may be unreadable, renames
// that never replace anything.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The names of a folder's direct entries (hidden ones included, "." and ".." left out) in
// the order the file system lists them; none when the folder cannot be listed.
std::optional<std::vector<QString>> listFolder(const QString& folder);

// The size in bytes of the entry at path (a symbolic link is followed); none when it cannot
// be read (missing, no permission).
std::optional<uint64_t> entrySize(const QString& path);

// True when a file-system entry of any kind is at path (a dangling link counts too).
bool entryPresent(const QString& path);
// True when path is a folder (a link to a folder is not).
bool isFolderEntry(const QString& path);

// Which file an entry is (a symbolic link is followed): the same while the file is renamed or
// its folder moved, another once a new file takes its path.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// None when nothing can be looked at there.
std::optional<FileIdentity> fileIdentity(const QString& path);

// Moves from to to only when nothing is at to; the check and the move are one step, so a
// file that appears meanwhile is never replaced. On failure returns false and the system's
// description of the failure ("File exists", ...).
bool renameNoReplace(const QString& from, const QString& to, std::string* error = nullptr);

// Puts bytes at path whole or not at all: they go into a temporary file beside it, which is
// synced, closed and only then renamed into place (replacing a file there when replace is
// set, else leaving whatever is there). Nothing of a failed write is left behind. On failure
// returns false with the system's description in error and its errno in errorCode; a name
// already taken (replace unset) is a failure with EEXIST.
bool writeFileWhole(const QString& path, const QByteArray& bytes, bool replace,
                    std::string* error = nullptr, int* errorCode = nullptr);

// True for an errno that says the disk (or the process's share of it) is full: ENOSPC,
// EDQUOT, and EFBIG (a file size limit, as tests make a full disk).
bool isNoSpaceError(int errorCode);

// Removes one non-folder entry (a link itself, never its target). False when it failed.
bool removeFileEntry(const QString& path, std::string* error = nullptr);

// The whole content of a regular file (a named pipe or device is refused at once, never
// waited on); none with the system's description in error when it cannot be read.
std::optional<QByteArray> readRegularFile(const QString& path, std::string* error = nullptr);

// What the entry at path is itself (a symbolic link is not followed).
enum class EntryKind { missing, regularFile, folder, other };
EntryKind entryKind(const QString& path);
// True when path leads to a regular file (a symbolic link is followed); looking never opens it.
bool leadsToRegularFile(const QString& path);
// The size of the entry itself when it is a regular file (a link is not followed); none for
// any other kind of entry or when it cannot be read.
std::optional<uint64_t> regularFileSize(const QString& path);
