// Marks the engine's public functions for export from a shared library. The library is built with
// hidden visibility, so everything else in it stays internal.
//
// Windows DLLs need dllexport while the DLL is built and dllimport in programs that use it; a
// static library needs neither, and a program that misses the import mark still links to a DLL
// through its import library. So the import mark is asked for explicitly (VELTRANE_SHARED, which
// the CMake package and veltrane.pc set when the library is shared), and a static build gets no
// mark at all.
#ifndef VELTRANE_VELTRANE_EXPORT_H
#define VELTRANE_VELTRANE_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VELTRANE_BUILDING_SHARED)
#define VELTRANE_API __declspec(dllexport)
#elif defined(VELTRANE_SHARED)
#define VELTRANE_API __declspec(dllimport)
#else
#define VELTRANE_API
#endif
#elif defined(__GNUC__)
#define VELTRANE_API __attribute__((visibility("default")))
#else
#define VELTRANE_API
#endif

#endif
