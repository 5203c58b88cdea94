// Windows paths on Linux. One function maps a Windows path to a Linux one: '\' and '/'
// both separate, a drive letter is dropped, and the known folders are folders under one
// root directory (environment variable SCANSUITE_ROOT, else $XDG_DATA_HOME/scansuite,
// else ~/.local/share/scansuite).
//
// Root layout (it mirrors drive C: for the known folders):
//   <root>/Windows                        C:\Windows
//   <root>/Windows/System32               C:\Windows\System32 (C:\Windows\SysWOW64 too)
//   <root>/Temp                           C:\Temp (GetTempPath, %TEMP%, %TMP%)
//   <root>/ProgramData                    C:\ProgramData
//   <root>/Program Files                  C:\Program Files and C:\Program Files (x86)
//   <root>/Users/<user>/...               C:\Users\<any name>\... (every user name is this
//                                         user; "Public" keeps its own folder)
//   <root>/drive_c/...                    any other path on any drive letter but Z:
//   <root>/unc/<server>/<share>/...       \\server\share\...
//   <root>/Devices/<name>                 \\.\name (device namespace; nothing lives there
//                                         unless a test puts it there)
//   <root>/registry/                      the registry hives (see registry.h)
//
// Which paths are Linux paths: a path that starts with '/' and either lies under the root
// or whose first component names an existing top-level Linux directory (/tmp, /home,
// /proc, /usr, /work ...) passes through unchanged. A path that starts with '\' is always
// a Windows path, as is one starting with '/' whose first component is not a top-level
// Linux directory ("/Windows/win.ini" lands in <root>/Windows). Drive Z: is the Linux
// file system: "Z:\tmp\a" is "/tmp/a", which is what unmap_path gives for paths outside
// the known folders, so mapping a handed-back path again lands in the same place.
#pragma once

#include <string>

#include "win32/types.h"

namespace plat {

// The root folder (absolute, symlinks resolved); created on first use.
std::string root();
// Points the root somewhere else (tests use a fresh temporary folder) and forgets every
// cached folder below it.
void set_root(const std::string& linuxPath);

// Known folders, as Linux paths under the root (created when missing).
std::string windows_folder();        // <root>/Windows
std::string system_folder();         // <root>/Windows/System32
std::string temp_folder();           // <root>/Temp
std::string common_appdata_folder(); // <root>/ProgramData
std::string user_appdata_folder();   // <root>/Users/<user>/AppData/Roaming
std::string local_appdata_folder();  // <root>/Users/<user>/AppData/Local
std::string program_files_folder();  // <root>/Program Files
std::string user_profile_folder();   // <root>/Users/<user>
std::string drive_c_folder();        // <root>/drive_c
// The user name used in C:\Users\<user> (from $USER, else the password database).
std::string user_name();

// Maps a Windows path (absolute with or without a drive, or relative) to a Linux path.
// A known folder prefix ("C:\Windows", "C:\Program Files", ...) lands under the root;
// another absolute path lands under <root>/drive_c. Relative paths stay relative, with
// '\' turned into '/'. "." and ".." of absolute Windows paths are resolved.
// When the exact name is missing, a case-insensitive match in the same folder is used
// (for each component), as Windows would.
std::string map_path(const std::string& winPath);
std::string map_path(const WCHAR* winPath);
// True when map_path passes the path through as a Linux path (rule above).
bool is_linux_path(const std::string& path);
// The Windows spelling of a Linux path ("C:\Windows\..."), for APIs that hand paths back
// (GetModuleFileName, GetTempPath ...). Relative paths are taken from the current
// directory. Paths outside the known folders are returned with '/' replaced by '\' and
// a "Z:" drive.
std::string unmap_path(const std::string& linuxPath);

}  // namespace plat
