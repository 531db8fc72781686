/* Global memory, keyboard and cursor calls. On Windows they are kernel32's and
 * user32's; elsewhere the host process supplies functions of the same names
 * and signatures (see hostlibs/). */
#ifndef HOST_PLATFORM_H
#define HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
typedef HCURSOR PlatformCursor;
#else
#ifndef WINAPI
#define WINAPI
#endif
typedef void* PlatformCursor;

#ifdef __cplusplus
extern "C" {
#endif

void* GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalReAlloc(void* handle, size_t bytes, uint32_t flags);
void* GlobalLock(void* handle);
int32_t GlobalUnlock(void* handle);
void* GlobalFree(void* handle);
int16_t GetAsyncKeyState(int32_t virtualKey);
void* SetCursor(void* cursor);

#ifdef __cplusplus
}
#endif

enum { GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40 };
enum { VK_ESCAPE = 0x1b };
#endif

#endif
