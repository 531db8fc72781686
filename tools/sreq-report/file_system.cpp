/* The file system on POSIX. */
#include "file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sreq {

// Answers questions about paths and changes files through direct POSIX calls, keeping no state
// between them. Identity is device plus inode, read with stat, so a link, its target and a hard
// link all count as one file, and a missing path matches nothing. The entry checks use lstat
// instead and judge a link as itself. Failures come back as false, an empty string or an errno
// value.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// "/a" gives "/", "a/b" gives "a".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ResolvedPath(const std::string& given) {
    std::string path = given;
    for (int hops = 0; hops < 40; ++hops) {  // a loop of links ends here as "cannot be resolved"
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
        struct stat info;
        // Either nothing exists here or it is no link, so only the folder can still be resolved
        // and the last name is added unchanged.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            const size_t slash = path.find_last_of('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (name.empty() || name == "." || name == ".." ||
                ::realpath(DirectoryOf(path).c_str(), resolved) == nullptr)
                return "";
            // A resolved root already ends in a slash: "/" and "x" give "/x", "/d" and "x" give
            // "/d/x".
            return std::string(resolved) + (resolved[1] == '\0' ? "" : "/") + name;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) return "";
        // readlink writes no terminator; the size passed above leaves room for it.
        target[length] = '\0';
        // A relative target counts from the link's own folder: "a/l" pointing to "../f" becomes
        // "a/../f".
        path = target[0] == '/' ? std::string(target) : DirectoryOf(path) + "/" + target;
    }
    return "";
}

bool IsDirectoryEntry(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsMissingOrRegularFile(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

int CopyModeAndOwner(const std::string& from, const std::string& to) {
    struct stat existing;
    if (::stat(from.c_str(), &existing) != 0) return 0;
    // The owner is set before the mode because chown may clear the set-user-ID and set-group-ID
    // bits.
    const bool owned = ::chown(to.c_str(), existing.st_uid, existing.st_gid) == 0;
    // Kept now, since chmod may overwrite errno; a chmod failure is reported in preference to this
    // one.
    const int ownerFailure = owned ? 0 : errno;
    if (::chmod(to.c_str(), existing.st_mode & 07777) != 0) return errno;
    return ownerFailure;
}

// Both paths must lie on one file system, as rename does not copy across.
int ReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool MoveToNewName(const std::string& from, const std::string& to, std::string& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the no-replace rename
        // link fails with EEXIST when the name is taken, so this route does not overwrite either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    error = to + (errno == EEXIST ? ": already exists" : ": cannot create: " + std::string(std::strerror(errno)));
    return false;
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace sreq
