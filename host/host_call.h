/* Calling convention of every host library function: __stdcall on 32-bit
 * Windows (the callee removes the arguments), the C convention elsewhere. */
#ifndef HOST_CALL_H
#define HOST_CALL_H

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTAPI __stdcall
#else
#define HOSTAPI
#endif

#endif
