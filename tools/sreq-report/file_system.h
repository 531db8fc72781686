/* What the command line asks of the file system beyond opening a file: the
 * identity of files, whether a path names a directory or a regular file,
 * and removing and moving files. One implementation per platform:
 * file_system.cpp (POSIX) and windows/file_system.cpp. Paths are UTF-8. */
#ifndef SREQ_REPORT_FILE_SYSTEM_H
#define SREQ_REPORT_FILE_SYSTEM_H

#include <string>

namespace sreq {

/* True when `a` and `b` name the same existing file. */
bool SameFile(const std::string& a, const std::string& b);
/* `path` with its folder and every symbolic link resolved, also when the
 * file itself (or the end of a chain of links) does not exist yet; empty
 * when the folder cannot be resolved. */
std::string ResolvedPath(const std::string& path);
/* The folder part of `path`: "." for a bare name. */
std::string DirectoryOf(const std::string& path);
/* Whether `path` itself (not a link's target) is a directory. */
bool IsDirectoryEntry(const std::string& path);
/* Whether `path` names nothing yet or a regular file (not a link, a device,
 * a pipe). */
bool IsMissingOrRegularFile(const std::string& path);
void RemoveFile(const std::string& path);
/* Gives the file `to` the permissions, owner and group of the existing file
 * `from`: 0 when done or when `from` does not exist, else an errno value.
 * On Windows a new file takes the permissions its folder passes on, and this
 * does nothing. */
int CopyModeAndOwner(const std::string& from, const std::string& to);
/* Moves `from` over `to` in one step (a reader sees the old file or the new
 * one): 0, or an errno value saying why it failed. */
int ReplaceFile(const std::string& from, const std::string& to);
/* Moves `from` to `to` unless `to` exists by then; false with `error` set. */
bool MoveToNewName(const std::string& from, const std::string& to, std::string& error);
/* This process's id, for names of temporary files. */
long ProcessId();

}  // namespace sreq

#endif
