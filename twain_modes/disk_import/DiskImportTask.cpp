// The task file: the template shipped beside the module, with the values the driver set
// filled in, written where the driver asks. Every replaced value is a JSON string.
#include <picojson.h>

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "DebugLog.h"
#include "DiskImportFiles.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/profile.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Deeper nesting than any task template has is refused before parsing (the parser
// recurses once per level).
constexpr int kMaxTemplateDepth = 256;

// Scans the text once without parsing it: brackets and braces outside strings raise and lower the
// depth, so "[{" counts as two levels. The answer covers depth alone; unbalanced or malformed text
// can pass here and is left for the parser to refuse.
bool NestingWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string, which would make brackets in the rest of the text count as nesting.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::string Int(long long v) { return std::to_string(v); }
// Turns inches into units of 1/1200 inch and cuts the fraction off toward zero: 8.5 becomes
// "10200".
std::string Inch1200(double inches) { return Int(static_cast<long long>(inches * 1200)); }

// The member `name` of `parent` as an object; null when missing or of another type.
picojson::object* ObjectAt(picojson::object& parent, const char* name) {
    auto it = parent.find(name);
    if (it == parent.end() || !it->second.is<picojson::object>()) return nullptr;
    return &it->second.get<picojson::object>();
}

using AttributeTable = std::map<std::string, std::function<std::string()>>;

// Replaces the "value" of each attribute the table names in the block's "attributes"
// array; false when the template does not have the structure.
bool ReplaceAttributes(picojson::object& block, const AttributeTable& table) {
    auto it = block.find("attributes");
    if (it == block.end() || !it->second.is<picojson::array>()) return false;
    for (picojson::value& element : it->second.get<picojson::array>()) {
        if (!element.is<picojson::object>()) return false;
        picojson::object& attribute = element.get<picojson::object>();
        auto name = attribute.find("attribute");
        // An element without a name, or with a name the table lacks, is passed over and keeps its
        // template value. A table row with no matching element is no error either.
        if (name == attribute.end()) continue;
        auto row = table.find(name->second.to_str());
        if (row == table.end()) continue;
        // The index operator adds a null member when "values" is missing, and the next line turns
        // null into an empty object, so an attribute without values still gets one. A member of
        // another type ends the call with false.
        picojson::value& values = attribute["values"];
        if (values.is<picojson::null>()) values = picojson::value(picojson::object());
        if (!values.is<picojson::object>()) return false;
        // The row's function runs here, once per matching element, so its side effects happen only
        // for attributes the template really has.
        values.get<picojson::object>()["value"] = picojson::value(row->second());
    }
    return true;
}

bool ReplaceBlock(picojson::object& parent, const char* name, const AttributeTable& table) {
    picojson::object* block = ObjectAt(parent, name);
    return block && ReplaceAttributes(*block, table);
}

}  // namespace

// Returns the path of the ini file that holds SpeedPriorityMode. The name is relative, so it is
// joined to the Windows folder: with C:\Windows the result is
// C:\Windows\..\oxwReadThreadParam.ini, which resolves to the folder above.
std::string CSupply::SpeedSettingIni() {
    const std::string name = "..\\oxwReadThreadParam.ini";
    // Not a full path: the profile functions look in the Windows folder.
    const bool full = name.size() > 2 && ((name[1] == ':' && (name[2] == '\\' || name[2] == '/')) ||
                                          (name[0] == '\\' && name[1] == '\\'));
    if (full) return name;
    char windows[MAX_PATH + 1] = {};
    // GetWindowsDirectoryA returns 0 on failure and the needed size when the buffer is too small,
    // so a length outside 1 to MAX_PATH - 1 falls back to the fixed path.
    const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    return (n > 0 && n < MAX_PATH ? std::string(windows, n) : std::string("C:\\Windows")) + "\\" + name;
}

// Fills the template in memory from the core's settings and opens the output file only once the
// blocks have been replaced, so a template failure leaves an existing file at the path untouched.
// It also changes the core: the frame when none is set, and the JPEG quality in speed mode.
TW_UINT16 CSupply::WriteTaskFile(const char* path, TW_UINT16* condition) {
    static const char* kName = "CSupply::WriteTaskFile";
    CCore& c = m_core;
    *condition = 0;
    // The casts drop fractions, so a frame counts as unset when its four values are all less than
    // one inch from zero. Width and height then take the paper size and stay that way in the core,
    // while left and top keep what they hold.
    if (int(c.m_frame.left) == 0 && int(c.m_frame.top) == 0 && int(c.m_frame.width) == 0 &&
        int(c.m_frame.height) == 0) {
        c.m_frame.width = c.m_paperWidth;
        c.m_frame.height = c.m_paperLength;
    }
    const bool speed = GetPrivateProfileIntA("Common", "SpeedPriorityMode", 0, SpeedSettingIni().c_str()) != 0;

    const auto fail = [&](const char* why) {
        CMyLog::Print(kLogError, "%s %s", kName, why);
        *condition = TWCC_BUMMER;
        return TW_UINT16(TWRC_FAILURE);
    };
    if (ModuleFolder().empty()) return fail("no module folder");
    const std::string templatePath = ModuleFolder() + "\\SampleFile_ScannerSettingInfo.json";
    std::string text;
    if (!plat::read_file_bytes(plat::map_path(templatePath), text)) return fail(templatePath.c_str());
    picojson::value document;
    // The preset text covers the case where the depth check refuses the template: the parser does
    // not run, the text stays non-empty and the check below fails. A successful parse replaces it
    // with an empty string.
    std::string parseError = "too deep";
    if (NestingWithin(text, kMaxTemplateDepth)) {
        try {
            parseError = picojson::parse(document, text);
        } catch (const std::exception&) {
            parseError = "number out of range";  // the parser throws for numbers beyond a double
        }
    }
    if (!parseError.empty() || !document.is<picojson::object>()) return fail("template is no task");

    // Each lookup runs only when its parent was found, so a gap high in the tree turns what lies
    // beneath it into null and the single check below catches it. The pointers refer into the
    // document, which must not be reassigned while they are in use.
    picojson::object* actions = ObjectAt(document.get<picojson::object>(), "actions");
    picojson::object* streams = actions ? ObjectAt(*actions, "streams") : nullptr;
    picojson::object* sources = streams ? ObjectAt(*streams, "sources") : nullptr;
    picojson::object* pixelFormats = sources ? ObjectAt(*sources, "pixelFormats") : nullptr;
    picojson::object* feedControls = sources ? ObjectAt(*sources, "feedControls") : nullptr;
    picojson::object* readControls = sources ? ObjectAt(*sources, "readControls") : nullptr;
    picojson::object* docAnnotation = sources ? ObjectAt(*sources, "docAnnotation") : nullptr;
    picojson::object* devControls = sources ? ObjectAt(*sources, "devControls") : nullptr;
    if (!pixelFormats || !feedControls || !readControls || !docAnnotation || !devControls)
        return fail("template lacks a block");

    (*sources)["source"] = picojson::value(std::string(c.m_duplexEnabled        ? "feeder"
                                                      : c.m_feedSideOrder == 2 ? "feederRear"
                                                                               : "feederFront"));
    (*pixelFormats)["pixelFormat"] = picojson::value(std::string(c.m_pixelType == TWPT_RGB ? "rgb24" : "gray8"));

    const bool bd = c.m_autoBorderDetection != 0;
    const TW_UINT16 cp = c.m_cropPriority;
    const TW_UINT16 ld = c.m_lengthDetection;
    // Records that the template really had a jpegQuality attribute; the core's own quality is set
    // to 50 further down only in that case.
    bool qualityTaken = false;
    // These functions run when ReplaceAttributes meets a matching attribute, not when the table is
    // built. With border detection on and crop priority 0, automaticSize is "disable" while
    // overscan is "enable" and endOfPageDetection "on"; with crop priority 2, automaticSize is
    // "enable" and tabCropping "on".
    const AttributeTable image = {
        {"automaticSize", [&] { return std::string(bd && cp != 0 ? "enable" : "disable"); }},
        {"automaticDeskew", [&] { return std::string(bd || c.m_autoDeskew ? "enable" : "disable"); }},
        {"overscan",
         [&] {
             const bool on = (bd && cp == 0) || c.m_overscan != 0 || ld == 2 || ld == 7 || ld == 11;
             return std::string(on ? "enable" : "disable");
         }},
        {"endOfPageDetection",
         [&] {
             const bool on = (bd && cp == 0) || c.m_undefinedImageSize || ld == 1 || ld == 5 || ld == 7 || ld == 11;
             return std::string(on ? "on" : "off");
         }},
        {"tabCropping", [&] { return std::string(cp > 1 ? "on" : "off"); }},
        {"cropMargin",
         [&] {
             // Mode 0 gives no margin, mode 1 a positive one and other values a negative one: size
             // 20 gives "20" in mode 1 and "-20" in mode 2. The size is widened before the
             // negation, so an unsigned type would not wrap.
             if (c.m_overUnderCrop == 0) return std::string("0");
             const long long size = c.m_overUnderCropSize;
             return Int(c.m_overUnderCrop == 1 ? size : -size);
         }},
        {"resolution", [&] { return Int(static_cast<long long>(c.m_resolution)); }},
        {"offsetWidth", [&] { return Inch1200(c.m_frame.left); }},
        {"offsetHeight", [&] { return Inch1200(c.m_frame.top); }},
        {"width", [&] { return Inch1200(c.m_frame.width); }},
        {"height", [&] { return Inch1200(c.m_frame.height); }},
        {"brightness", [] { return std::string("0"); }},
        {"threshold", [] { return std::string("0"); }},
        {"contrast", [] { return std::string("0"); }},
        {"compression", [] { return std::string("jpeg"); }},
        {"bitDepthReduction", [] { return std::string("threshold"); }},
        {"invert", [] { return std::string("off"); }},
        {"jpegQuality",
         [&] {
             qualityTaken = true;
             return speed ? std::string("50") : Int(c.m_jpegQuality);
         }},
        {"paperWidth", [&] { return Inch1200(c.m_paperWidth); }},
        {"paperLength", [&] { return Inch1200(c.m_paperLength); }},
        {"dropoutColor",
         [&] {
             switch (c.m_filter) {
                 case 0: return std::string("red");
                 case 2: return std::string("blue");
                 case 3: return std::string("none");
                 default: return std::string("green");
             }
         }},
        {"jpgSubSampling",
         [&] {
             if (speed) return std::string("422");
             return std::string(c.m_qTable == 1 ? "422" : c.m_qTable == 3 ? "411" : "444");
         }},
    };
    // Value 4 enables overlap and length together, 2 and 3 enable one of them, and 1 enables
    // deviceSpecification alone.
    const TW_UINT16 dfc = c.m_doubleFeedControl;
    const auto protection = [&] {
        return std::string(c.m_paperProtection == 1   ? "enable"
                           : c.m_paperProtection == 2 ? "deviceSpecification"
                                                      : "disable");
    };
    // The chain stops at the first block that lacks its attribute list. Blocks changed before that
    // have no effect, since the document is local and is dropped on failure.
    const bool ok =
        ReplaceAttributes(*pixelFormats, image) &&
        ReplaceBlock(*feedControls, "prePick",
                     {{"prepickControl", [&] { return std::string(c.m_prePick ? "enable" : "disable"); }}}) &&
        ReplaceBlock(*feedControls, "background",
                     {{"bgColor",
                       [&] {
                           if (c.m_backgroundColor != 16) return std::string("black");
                           return std::string(c.m_overscan ? "forceWhite" : "white");
                       }}}) &&
        ReplaceBlock(*feedControls, "doubleFeed",
                     {{"deviceSpecification", [&] { return std::string(dfc == 1 ? "enable" : "disable"); }},
                      {"overlap", [&] { return std::string(dfc == 2 || dfc == 4 ? "enable" : "disable"); }},
                      {"length", [&] { return std::string(dfc == 3 || dfc == 4 ? "enable" : "disable"); }},
                      {"lengthRange", [] { return std::string("0"); }},
                      {"iOMFLength", [&] { return Int(c.m_multiFeedModeChangePaperLength); }},
                      {"response",
                       [&] {
                           if (c.m_velqState == 2) return std::string("notify");
                           return std::string(c.m_multiFeedUi ? "recovery" : "stop");
                       }}}) &&
        ReplaceBlock(*feedControls, "paperProtection", {{"paperProtection", protection}, {"soundJam", protection}}) &&
        ReplaceBlock(*feedControls, "numberOfSheets", {{"sheetCounts", [&] { return Int(c.m_xferCount); }}}) &&
        ReplaceBlock(*readControls, "imageCacheMode",
                     {{"imageCacheMode",
                       [&] {
                           const bool memory = c.m_cacheMode == 3 || c.m_cacheMode == 4 || c.m_cacheMode == 5;
                           return std::string(memory ? "scannerMemory" : "none");
                       }}}) &&
        ReplaceBlock(*docAnnotation, "verticalLine",
                     {{"verticalLine",
                       [&] {
                           return std::string(c.m_vertLineMask == 0   ? "deviceSpecification"
                                              : c.m_vertLineMask == 2 ? "enable"
                                                                      : "disable");
                       }}}) &&
        ReplaceBlock(*docAnnotation, "blankPageSkip",
                     {{"blankPageSkip", [&] { return std::string(c.m_autoDiscardBlankPages == -1 ? "on" : "off"); }}}) &&
        ReplaceBlock(*devControls, "frontAndBackNeeded", {{"frontAndBackNeeded", [] { return std::string("off"); }}});
    if (!ok) return fail("template lacks an attribute list");
    // Done after the whole chain has succeeded, so that a refused template leaves the quality
    // alone and the core agrees with the "50" put into the document.
    if (speed && qualityTaken) c.m_jpegQuality = 50;

    const std::string out = document.serialize();
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s CreateFile \"%s\" LastError=%u", kName, path, GetLastError());
        *condition = TWCC_BUMMER;
        return TWRC_FAILURE;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, out.data(), DWORD(out.size()), &written, nullptr);
    CloseHandle(file);
    // WriteFile can report success with fewer bytes than asked, so the count is compared as well.
    if (!wrote || written != out.size()) {
        CMyLog::Print(kLogError, "%s WriteFile \"%s\" LastError=%u", kName, path, GetLastError());
        *condition = TWCC_BUMMER;
        return TWRC_FAILURE;
    }
    CMyLog::Print(kLogInfo, "%s \"%s\" %u bytes", kName, path, unsigned(out.size()));
    return TWRC_SUCCESS;
}

}  // namespace CDiskImport
