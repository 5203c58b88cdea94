// One reconstruction pass: the maker's connected scanners give the data-source files (or
// wrapper-table slots) that must exist; the others go, the missing ones are made.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "StationState.h"
#include "sti/sti.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/clock.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace wqtw {
namespace {

// Turns the list of attached still-image devices into changes on disk or in the shared wrapper
// table. Reconstruct drives the work: LookUpModel, SelectSuffix and DeviceIndexOf reduce an
// accepted device to Entry records, and the finished list is then compared with what exists. Files
// and table slots are touched only after the whole list is built, so a failed device query leaves
// them as they were. Product registration is the exception, as it goes to the bridge device by
// device during the scan. Settings, wrapper mode and the table are read from St(), which must be
// filled beforehand.
struct Family {
    const char* prefix;
    // Tested against settings.dsMask; a clear bit turns the whole family off.
    WORD bit;
    // Has to be present in the data-source folder for the family to count, except for the first
    // family, whose wrapper name also depends on a suffix.
    const char* wrapper;
};
// In the order wanted entries are made.
const Family kFamilies[] = {
    {"Wqtw", 0x01, "Wqtw32.wrp"},
    {"Wqsi", 0x02, "Wqsi32.wrp"},
    {"Wqox", 0x04, "Wqoxwrap.wrp"},
    {"K8RZQ", 0x08, "K8RZQDS1.WRP"},
};
// In the order file names are parsed and wrappers picked.
const char* const kParseOrder[] = {"Wqtw", "Wqsi", "K8RZQ", "Wqox"};
// Lives in the same dsMask word as the family bits, so it must not overlap 0x01 to 0x08.
constexpr WORD kNameFilterBit = 0x10;
// File names carry the model in two digits. Model 100 with index 1 would give Wqtw10001, which
// parses back as model 10, index 0.
constexpr int kMaxModelId = 99;

// One data source that has to exist. A device yields one entry for each family that is on, so
// entries can share model and index and differ in path.
struct Entry {
    std::string path;
    // Empty selects the plain Wqtw wrapper file; otherwise it becomes part of the wrapper's name.
    std::string suffix;
    WORD model = 0;
    short index = 0;
};

bool starts_nocase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && plat::equals_nocase(text.substr(0, n), prefix);
}

// Case-sensitive and matches anywhere, which suits stems built by data_source_name from the same
// prefixes.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The cast to unsigned char is needed because isspace is undefined for negative char values. Text
// of blanks alone gives an empty string.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Empty fields are kept so that positions hold: "12,,x" gives three parts with the third still at
// index 2. An empty string gives one empty part, never an empty vector.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = s.find(sep, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

bool file_exists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A module file, also in the form this build gives it ("libNAME.so").
bool module_exists(const std::string& folder, const std::string& file) {
    if (file_exists(folder + file)) return true;
    // For "WqIsWcmn.dll" the stem is "WqIsWcmn", so libWqIsWcmn.so and then WqIsWcmn.so are tried.
    // The folder must already end in a separator.
    const std::string stem = file.substr(0, file.rfind('.'));
    return file_exists(folder + "lib" + stem + ".so") || file_exists(folder + stem + ".so");
}

std::string file_stem(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Gives the folder without a trailing separator, as LookUpModel adds its own. The module is only
// looked up, not loaded, so there is no reference to free; if it isn't in the process, the program
// folder serves instead.
std::string model_folder() {
    if (HMODULE m = GetModuleHandleA("WqTwmkup")) {
        char path[MAX_PATH] = {};
        if (GetModuleFileNameA(m, path, MAX_PATH)) {
            std::string p(path);
            const size_t sep = p.find_last_of("\\/");
            if (sep != std::string::npos) return p.substr(0, sep);
        }
    }
    return ProgramFolder();
}

// Model 5 with index 1 gives "Wqtw0501.ds". The 02 is a minimum width, so an index of 100 or more
// lengthens the name.
std::string data_source_name(const char* prefix, WORD model, short index) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s%02u%02u.ds", prefix, unsigned(model), unsigned(index));
    return name;
}

bool mutex_exists(const char* name) {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

typedef int (*GetScannerNameFn)(char*);

// Stops at max because a fixed-size name field may be filled to its end without a terminator.
size_t bounded_length(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

}  // namespace

// Expects lines of the form id, name, suffix list, where "12, ModelX, a;b" gives id 12 and
// suffixes "a;b". The second file is tried only if the first can't be opened; the two are never
// merged. The first line whose name matches decides: a malformed id there ends the search as not
// found.
ModelEntry LookUpModel(const std::string& folder, const std::string& modelName) {
    ModelEntry result;
    std::ifstream in(plat::map_path(folder + "\\oxScannerEx.id"));
    if (!in) in.open(plat::map_path(folder + "\\oxScanner.id"));
    if (!in) return result;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        const auto fields = split(line, ',');
        if (fields.size() < 2 || !plat::equals_nocase(trim(fields[1]), modelName)) continue;
        const std::string id = trim(fields[0]);
        // At most five digits are accepted, so the conversion below can't overflow and only the
        // range of a WORD remains to be checked.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 5) return result;
        const unsigned long value = std::strtoul(id.c_str(), nullptr, 10);
        if (value > 0xFFFF) return result;
        result.found = true;
        result.modelId = WORD(value);
        if (fields.size() > 2) result.suffixes = trim(fields[2]).substr(0, 127);
        return result;
    }
    return result;
}

// Asks each token's own ini file whether it supports the model. The loop doesn't stop at a hit, so
// with "A;B" and both marked 1 the result is B. An empty result means that no token claims the
// model.
std::string SelectSuffix(const std::string& suffixes, const std::string& modelName) {
    std::string selected;
    for (const std::string& raw : split(suffixes, ';')) {
        const std::string token = trim(raw);
        if (token.empty()) continue;
        const std::string ini = DataSourceFolder() + "WqScanner_" + token + ".ini";
        char value[8] = {};
        GetPrivateProfileStringA("SupportScanner", modelName.c_str(), "0", value, sizeof(value), ini.c_str());
        if (value[0] == '1') selected = token.substr(0, 15);
    }
    return selected;
}

// Local names count from 1 after the hash and files count from 0: "ModelX #2" gives 1, and a name
// without a hash gives 0.
int DeviceIndexOf(const std::string& localName) {
    const size_t hash = localName.find('#');
    if (hash == std::string::npos) return 0;
    const int index = std::atoi(localName.c_str() + hash + 1) - 1;
    return index < 0 ? 0 : index;  // "#0" or no number would wrap round
}

std::string ProductName(UINT nameMode, const std::string& localName) {
    if (nameMode == 3) return std::string();
    std::string text = localName;
    // Drops the first nine characters, so "Scan1234 XY" becomes "XY" and a name of nine or fewer
    // becomes empty. A capital Z in fifth place keeps the name whole.
    if (nameMode != 2 && starts_nocase(localName, "Scan") && !(localName.size() > 4 && localName[4] == 'Z'))
        text = localName.size() > 9 ? localName.substr(9) : std::string();
    bool tavolin = true;
    if (nameMode == 2) tavolin = false;
    else if (nameMode == 0 && !starts_nocase(localName, "vq-")) tavolin = !mutex_exists("WqtwSetupMutexObject");
    return (tavolin ? "Tavolin IP " : "MELKORA ") + text;
}

// Returns the number of devices accepted, not of files made. Zero also stands for a device list
// that could not be read.
int Reconstruct() {
    const State& st = St();
    const WORD mask = st.settings.dsMask;
    const std::string ds = DataSourceFolder();
    const bool wrapper = st.wrapperMode == 1 && st.wrapperTable;
    bool familyOn[4];
    for (int f = 0; f < 4; ++f)
        familyOn[f] = (mask & kFamilies[f].bit) && (f == 0 || file_exists(ds + kFamilies[f].wrapper));

    PSTIW sti = nullptr;
    if (FAILED(StiCreateInstanceW(GetModuleHandleA(nullptr), STI_VERSION, &sti, nullptr)) || !sti) return 0;

    DWORD count = 0;
    LPVOID list = nullptr;
    if (FAILED(sti->GetDeviceList(0, 0, &count, &list))) {
        Sleep(5000);
        count = 0;
        list = nullptr;
        if (FAILED(sti->GetDeviceList(0, 0, &count, &list))) {
            // Without a device list nothing is known about the scanners: leave every file.
            sti->Release();
            return 0;
        }
    }
    auto* devices = static_cast<STI_DEVICE_INFORMATIONW*>(list);
    if (!devices) count = 0;

    // Scanner-name filter.
    std::string filteredName;
    bool filterOn = false;
    HMODULE nameLib = nullptr;
    if (mask & kNameFilterBit) {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string folder = std::string(system) + "\\";
        if (module_exists(folder, "WqIsWcmn.dll")) {
            // The full path together with this flag lets the library's own dependencies be found
            // beside it. It stays loaded until the end of the pass.
            nameLib = LoadLibraryExA((folder + "WqIsWcmn.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            auto get = nameLib ? plat::proc_cast<GetScannerNameFn>(GetProcAddress(nameLib, "IswGetScannerName"))
                               : nullptr;
            char name[MAX_PATH + 1] = {};
            if (get && get(name) == 0) {
                name[MAX_PATH] = 0;
                filteredName = name;
                filterOn = true;
            }
        }
    }

    std::vector<Entry> wanted;  // newest first
    int handled = 0;
    bool abandoned = false;
    const std::string models = model_folder();
    for (DWORD i = 0; i < count; ++i) {
        const STI_DEVICE_INFORMATIONW& d = devices[i];
        const std::string vendor =
            d.pszVendorDescription ? plat::utf16_to_utf8(d.pszVendorDescription).substr(0, 511) : std::string();
        if (!starts_nocase(vendor, "MELKORA") && !starts_nocase(vendor, "KVX LIMITED") && !starts_nocase(vendor, "KVX"))
            continue;
        const std::string description = d.pszDeviceDescription ? plat::utf16_to_utf8(d.pszDeviceDescription) : "";
        const ModelEntry model = LookUpModel(models, description);
        // Model ids name two-digit files and the wrapper table's hundred slots.
        if (!model.found || model.modelId > kMaxModelId) continue;
        std::string suffix;
        if (!model.suffixes.empty()) {
            suffix = SelectSuffix(model.suffixes, description);
            // A model that lists suffixes but has none selected is skipped altogether; it does not
            // fall back to the plain wrapper.
            if (suffix.empty()) continue;
        }
        BYTE value[512] = {};
        DWORD type = 0, size = sizeof(value);
        // Only success matters here, the value itself is not read. One failure abandons the pass,
        // since a partial list would make files of working scanners look unwanted.
        if (FAILED(sti->GetDeviceValue(const_cast<LPWSTR>(d.szDeviceInternalName), const_cast<LPWSTR>(u"TwainDS"),
                                       &type, value, &size))) {
            abandoned = true;
            break;
        }
        const std::string local = d.pszLocalName ? plat::utf16_to_utf8(d.pszLocalName) : "";
        const short index = short(DeviceIndexOf(local));
        if (filterOn && plat::equals_nocase(local, filteredName)) continue;
        const std::string internal = plat::utf16_to_utf8(d.szDeviceInternalName, bounded_length(d.szDeviceInternalName, STI_MAX_INTERNAL_NAME_LENGTH));
        // The last four characters of the internal name serve as the instance, so a name ending in
        // \0001 registers as "0001". The result is ignored: registration doesn't decide which
        // files exist.
        if (internal.size() > 3 && st.settings.nameMode != 3)
            BridgeRegister(ProductName(st.settings.nameMode, local), internal.substr(internal.size() - 4), local,
                           st.settings.stiMode);
        for (int f = 0; f < 4; ++f) {
            if (!familyOn[f]) continue;
            Entry e;
            e.path = ds + data_source_name(kFamilies[f].prefix, model.modelId, index);
            if (f < 2) e.suffix = suffix;
            e.model = model.modelId;
            e.index = index;
            // Inserting at the front makes the device enumerated last come first, which settles
            // who gets a shared wrapper slot.
            wanted.insert(wanted.begin(), e);
        }
        ++handled;
    }

    if (!abandoned) {
        if (wrapper) {
            BYTE* table = st.wrapperTable;
            // Every slot is emptied first so that scanners no longer attached disappear. The first
            // entry for a model then takes its slot: if model 5 was enumerated with index 0 and
            // then 1, slot 5 holds 1.
            for (int slot = 0; slot < kWrapperSlots; ++slot) SetWrapperSlot(table, slot, 0xFFFF);
            if (handled > 0)
                for (const Entry& e : wanted)
                    if (WrapperSlot(table, e.model) == 0xFFFF) SetWrapperSlot(table, e.model, WORD(e.index));
        } else {
            // The names are collected before any deletion, so the directory doesn't change under
            // the running search.
            std::vector<std::string> existing;
            WIN32_FIND_DATAA fd;
            HANDLE find = FindFirstFileA((ds + "*.ds").c_str(), &fd);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) existing.push_back(ds + fd.cFileName);
                } while (FindNextFileA(find, &fd));
                FindClose(find);
            }
            for (const std::string& path : existing) {
                bool isWanted = false;
                for (const Entry& e : wanted) isWanted = isWanted || plat::equals_nocase(e.path, path);
                if (isWanted) continue;
                const std::string stem = file_stem(path);
                bool keep = false;
                for (const char* prefix : kParseOrder) {
                    unsigned model = 0, index = 255;
                    const std::string format = std::string(prefix) + "%02u%02u";
                    const int n = std::sscanf(stem.c_str(), format.c_str(), &model, &index);
                    if (n < 1) continue;
                    // With a single number parsed, the index is set to a value that can't match
                    // the test for 99.
                    if (n < 2) index = 255;
                    // Index 99 lets a file survive without a matching scanner: Wqtw0599.ds parses
                    // as model 5, index 99 and can be kept, whereas an unwanted Wqtw0501.ds is
                    // deleted.
                    if (index != 99) continue;
                    keep = true;
                    for (const Entry& e : wanted)
                        if (contains(file_stem(e.path), prefix) && e.model == model && e.index == 99) keep = false;
                    break;
                }
                if (!keep) BridgeDelete(path);
            }
            if (handled > 0) {
                for (const Entry& e : wanted) {
                    // The wrapper is chosen from the file name. Wqtw0501 with suffix "A" copies
                    // Wqtw32_A.wrp, without a suffix Wqtw32.wrp; other families use the file from
                    // their table row.
                    const std::string name = file_stem(e.path);
                    std::string wrapperFile;
                    for (const char* prefix : kParseOrder) {
                        if (!contains(name, prefix)) continue;
                        if (std::strcmp(prefix, "Wqtw") == 0)
                            wrapperFile = e.suffix.empty() ? "Wqtw32.wrp" : "Wqtw32_" + e.suffix + ".wrp";
                        else
                            for (const Family& f : kFamilies)
                                if (std::strcmp(f.prefix, prefix) == 0) wrapperFile = f.wrapper;
                        break;
                    }
                    if (!wrapperFile.empty()) BridgeCopy(ds + wrapperFile, e.path, TRUE);
                }
            }
        }
    }

    // The device list was allocated by the STI call and belongs to the caller, so it is freed here
    // on the abandoned path too.
    if (list) LocalFree(list);
    if (nameLib) FreeLibrary(nameLib);
    sti->Release();
    return handled;
}

}  // namespace wqtw
