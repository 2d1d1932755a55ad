// What the Windows platform files share: paths in the wide form that the system's file functions
// take, a file's identity, and the failures that end the run.
#ifndef DRAVIK_WIN32_FILES_H
#define DRAVIK_WIN32_FILES_H

#include <windows.h>

#include <string>

#include "platform.h"

namespace platform {

// What every open shares: others may read, write, rename or delete the file meanwhile.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A narrow path or name in the UTF-16 that the wide functions take, converted as the ANSI
// functions convert it (the code page is UTF-8 where the manifest takes effect), and back.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text);

// `path` in the form that the wide functions take at any length: absolute, after "\\?\" for a
// drive's path and "\\?\UNC\" for a share's. Device paths ("\\.\") and paths already in that
// form are taken as they are. Empty when it has no absolute form.
std::wstring long_form(const std::string& path);

// `path` as the platform opens it: in its long form once any length is reached, otherwise as
// the ANSI functions would take it.
std::wstring system_path(const std::string& path);

// The identity of an open file: its volume's serial number and its index on that volume.
file_identity identity_of(HANDLE handle);
// The same for the file or directory at `path`, in the form the wide functions take.
file_identity identity_at(const std::wstring& path);

// Memory or handles that ran out end the run: such a failure is never what the file or directory
// is.
void end_if_out_of_resources(DWORD error);

}  // namespace platform

#endif
