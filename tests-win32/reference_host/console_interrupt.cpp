/* Sends a console Ctrl-C to a program while it runs a report, as a user
 * pressing Ctrl-C in its console would:
 *   console_interrupt.exe TRACE_FILE PROGRAM [ARGS...]
 * starts PROGRAM with ARGS on this console, waits until TRACE_FILE (the
 * report's --trace file, written once the module runs) holds something,
 * sends CTRL_C_EVENT to the console and exits with the program's status
 * (125 when it could not be started or the event could not be sent). */
#include <windows.h>

#include <string>

namespace {

std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

bool HasContent(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path, GetFileExInfoStandard, &data) && (data.nFileSizeLow > 0 || data.nFileSizeHigh > 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 125;
    if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
    std::wstring line = Quoted(argv[2]);
    for (int i = 3; i < argc; ++i) line += L" " + Quoted(argv[i]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 125;
    SetConsoleCtrlHandler(nullptr, TRUE);  // this program ignores the Ctrl-C it sends
    while (!HasContent(argv[1]) && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        TerminateProcess(process.hProcess, 125);
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
