/* The file system on Windows: the wide calls on UTF-8 paths, file identity
 * from the volume and file index, a replacing move with MoveFileExW. */
#include "file_system.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "wide_text.h"

namespace sreq {

namespace {

/* A handle to query, not to read: any file, folder or device; invalid when
 * `path` names nothing. */
HANDLE OpenToQuery(const std::string& path) {
    // Access 0 asks for attributes and identity only, and sharing everything leaves other users of
    // the file free to read, write, rename or delete it. FILE_FLAG_BACKUP_SEMANTICS is needed to
    // open a folder, and OPEN_EXISTING means nothing is created.
    return CreateFileW(wide_text::Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/* The final path of an existing file or folder, links followed, without the
 * \\?\ prefix; empty when it names nothing. */
std::string FinalPath(const std::string& path) {
    const HANDLE file = OpenToQuery(path);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::wstring final(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    // On success the length leaves out the terminating null, so it is below the buffer size; a
    // larger value is the size needed, not a path that was written.
    if (length == 0 || length >= final.size()) return "";
    final.resize(length);
    // The UNC form is tested first because it also begins with the shorter prefix:
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\data becomes C:\data.
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) final = L"\\\\" + final.substr(8);
    else if (final.compare(0, 4, L"\\\\?\\") == 0) final = final.substr(4);
    return wide_text::Narrow(final);
}

// The second code covers a path whose folder does not exist.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

/* The errno value that says what the Windows error `error` says. */
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
    }
    // Any error without a case above is reported as a general input/output error.
    return EIO;
}

/* Windows compares names without regard to case. */
std::string Folded(const std::string& path) {
    std::wstring wide = wide_text::Widen(path);
    // Lowers the text in place by length. The result is meant for comparing paths, as its letter
    // case may differ from the name on disk.
    if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide_text::Narrow(wide);
}

}  // namespace

// True when both names lead to one file, as with two hard links to it. It is also false when
// either cannot be opened or queried, so false does not prove that the files differ.
bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    const HANDLE one = OpenToQuery(a);
    if (one == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(one, &first) != 0;
    CloseHandle(one);
    const HANDLE other = OpenToQuery(b);
    if (!known || other == INVALID_HANDLE_VALUE) return false;
    const bool same = GetFileInformationByHandle(other, &second) != 0 &&
                      first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                      first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    CloseHandle(other);
    return same;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    // A bare name lies in the current folder, ".". A drive without a slash means that drive's own
    // current folder, so C:out.csv gives "C:.".
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// An existing path resolves as a whole. For a name not there yet the folder is resolved and the
// name added, so a future file can be compared with existing ones. Empty means that neither
// worked.
std::string ResolvedPath(const std::string& path) {
    const std::string existing = FinalPath(path);
    if (!existing.empty()) return Folded(existing);
    // The colon counts as a separator here so that C:new.txt yields the name new.txt, matching the
    // folder "C:." from DirectoryOf.
    const size_t slash = path.find_last_of("/\\:");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "";
    const std::string folder = FinalPath(DirectoryOf(path));
    if (folder.empty()) return "";
    // A root folder already ends in a backslash, so a second one is not added.
    return Folded(folder + (folder.back() == '\\' ? "" : "\\") + name);
}

bool IsDirectoryEntry(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text::Widen(path).c_str());
    // The invalid value has all bits set, the directory bit included, so it must be ruled out
    // first or a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsMissingOrRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text::Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only a missing name goes on. Another error, such as denied access, leaves the kind of
        // file unknown and gives false. The error is read before OpenToQuery makes further calls
        // that can replace it.
        if (!IsMissing(GetLastError())) return false;
        const HANDLE device = OpenToQuery(path);  // NUL, CON and their kind have no attributes
        if (device == INVALID_HANDLE_VALUE) return true;
        CloseHandle(device);
        return false;
    }
    // The attributes are those of the link itself, so a symbolic link is refused even when it
    // leads to a regular file.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    const HANDLE file = OpenToQuery(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return disk;
}

// The result of the deletion is dropped, so the caller does not learn whether the file is gone.
void RemoveFile(const std::string& path) { DeleteFileW(wide_text::Widen(path).c_str()); }

// Copies nothing on Windows and returns 0, the value ReplaceFile uses for success.
int CopyModeAndOwner(const std::string&, const std::string&) { return 0; }

// Returns 0 or an errno value. Copying is not allowed in the flags, so a file cannot be moved to
// another volume this way; that error maps to EXDEV.
int ReplaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide_text::Widen(from).c_str(), wide_text::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return ErrnoOf(GetLastError());
}

bool MoveToNewName(const std::string& from, const std::string& to, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, so an existing
    // file is kept and reported as "already exists".
    if (MoveFileExW(wide_text::Widen(from).c_str(), wide_text::Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const int failure = ErrnoOf(GetLastError());
    error = to + (failure == EEXIST ? ": already exists" : ": cannot create: " + std::string(std::strerror(failure)));
    return false;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace sreq
