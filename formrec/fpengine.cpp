// The engine object: the library's folders, the tag texts of an unknown page, and the
// keyword dictionary "extracttitle_keyword.dic" (one UTF-16 line per form).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "fpcore.h"
#include "win32/paths.h"
#include "win32/shell_folders.h"
#include "win32/strings.h"
#include "win32/utf16_text.h"

namespace {

// The longest line keyword_line can build from stored fields has 767 units (99 for the UUID, 99
// for the key, 259 for each name, the rest numbers, commas and flag), so a line written here stays
// under this reading limit.
constexpr size_t kLineUnits = 1023;
// Stands for a comma inside a profile or form name in the file, because the scanner ends a field
// at the first real comma. keyword_line puts it in and fp_parse_keyword_line turns it back; UUID
// and key are not translated.
constexpr char16_t kCommaMark = 0x001F;

// Cursor over one line, with the scanf rules the line format was made for.
struct LineScanner {
    // Only a reference is kept, so the scanned string must outlive the scanner.
    const std::u16string& s;
    size_t at = 0;
    // %N[^,]: up to width units that are not a comma; an empty field reads as empty.
    std::u16string field(size_t width) {
        // The comma itself is left for literal(). A field longer than width stops in mid-text, so
        // the literal(',') that follows fails and the parse of that line ends there.
        const size_t from = at;
        while (at < s.size() && s[at] != u',' && at - from < width) ++at;
        return s.substr(from, at - from);
    }
    bool literal(char16_t c) {
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // %d: blanks, an optional sign and at least one digit; wraps at 32 bits.
    bool number(int32_t* out) {
        while (at < s.size() && (s[at] == u' ' || (s[at] >= u'\t' && s[at] <= u'\r'))) ++at;
        // Arithmetic is unsigned so that overflow wraps instead of being undefined: "4294967295"
        // reads as -1, and "-5" becomes 0u - 5, which is -5 again.
        bool negative = false;
        if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) negative = s[at++] == u'-';
        const size_t from = at;
        uint32_t v = 0;
        while (at < s.size() && s[at] >= u'0' && s[at] <= u'9') v = v * 10u + static_cast<uint32_t>(s[at++] - u'0');
        // Without a digit *out keeps its value, though blanks and a sign have already been
        // consumed.
        if (at == from) return false;
        *out = static_cast<int32_t>(negative ? 0u - v : v);
        return true;
    }
};

// Writes from.size() + 1 units and checks nothing: the width the caller gave to field() is what
// keeps the text inside its array.
void copy_name(const std::u16string& from, char16_t* to, bool restoreCommas) {
    size_t i = 0;
    for (; i < from.size(); ++i) to[i] = restoreCommas && from[i] == kCommaMark ? u',' : from[i];
    to[i] = 0;
}

// UTF-8 of at most 99 bytes, cut at a character boundary.
void narrow_uuid(const std::u16string& from, char* to) {
    // The field is limited to 99 units, but one unit can take up to three bytes in UTF-8, so the
    // byte limit has to be applied again after the conversion. If a three-byte character starts at
    // byte 98, byte 99 is a continuation byte and n steps back from 99 to 98, which drops the
    // whole character.
    std::string s = plat::utf16_to_utf8(from);
    size_t n = std::min<size_t>(s.size(), 99);
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    memcpy(to, s.data(), n);
    to[n] = 0;
}

// Widens byte by byte, which is right for ASCII text only.
std::u16string ascii(const char* s) { return std::u16string(s, s + strlen(s)); }

size_t units(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// A name that can be stored: present, on one line, and short enough for its field.
bool storable(const char16_t* s, size_t width) {
    // width leaves out the terminator. Commas are allowed here because keyword_line replaces them,
    // but a line break would turn one entry into two and shift the index of every entry after it.
    if (!s) return false;
    const size_t n = units(s);
    if (n > width) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] == u'\r' || s[i] == u'\n') return false;
    return true;
}

// Builds one complete line with its end, for example "<uuid>,dummy,1,3,2,Profile,Form,0x80000001".
// The order of fields must match fp_parse_keyword_line, which stops after the form name and does
// not read the last field.
std::u16string keyword_line(const char* uuid, const std::u16string& key, int thumb, int color, int profile,
                            const char16_t* profileName, const char16_t* formName) {
    auto marked = [](const char16_t* s) {
        std::u16string out(s, units(s));
        for (char16_t& c : out)
            if (c == u',') c = kCommaMark;
        return out;
    };
    std::u16string id = plat::utf8_to_utf16(uuid);
    if (id.size() > 100) id.resize(100);
    char numbers[64];
    snprintf(numbers, sizeof numbers, ",%d,%d,%d,", thumb, color, profile);
    char flags[16];
    snprintf(flags, sizeof flags, ",0x%8x\n", 0x80000001u);
    return id + u"," + key + ascii(numbers) + marked(profileName) + u"," + marked(formName) + ascii(flags);
}

// The copy lies in the folder of the target, so rename() stays within one file system and can
// replace the target in one step.
std::string temp_beside(const std::string& winPath) { return winPath + ".new"; }

}  // namespace

// Reads the fields from left to right and stops at the first one that does not fit, without
// reporting it: fields already read stay set, later ones keep what the entry held before.
// "id,key,5,x" sets uuid, key and thumb and leaves color_id and both names alone.
void fp_parse_keyword_line(const std::u16string& text, KeywordEntry* e) {
    // The line's own end is not part of its last field (a line cut short would otherwise
    // carry it into a name and split the file when the entry is written again).
    const std::u16string line = !text.empty() && text.back() == u'\n' ? text.substr(0, text.size() - 1) : text;
    LineScanner sc{line};
    narrow_uuid(sc.field(99), e->uuid);
    if (!sc.literal(u',')) return;
    copy_name(sc.field(99), e->key, false);
    if (!sc.literal(u',') || !sc.number(&e->thumb) || !sc.literal(u',') || !sc.number(&e->color_id) ||
        !sc.literal(u',') || !sc.number(&e->profile_no) || !sc.literal(u','))
        return;
    // A profile name of more than 259 units is cut, and the missing comma after it then leaves
    // form_name unset.
    copy_name(sc.field(259), e->profile_name, true);
    if (!sc.literal(u',')) return;
    copy_name(sc.field(259), e->form_name, true);
}

CExtractEngine::CExtractEngine() : CExtractEngine(fp_module_path()) {}

// Sets the texts reported for a page that matches no form. A module path without a backslash
// leaves the log folder empty.
CExtractEngine::CExtractEngine(const std::string& modulePath) {
    strcpy(default_uuid_, "ffffffff-ffff-ffff-ffff-ffffffffffff");
    copy_name(u"ForOthers", default_profile_name_, false);
    copy_name(u"Unknown Form", default_form_name_, false);
    if (modulePath.empty() || modulePath.find('\\') == std::string::npos) return;
    char local[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
    log_folder_ = std::string(local) + "\\Omnix\\FieldPicker\\";
}

CExtractEngine::~CExtractEngine() { ReleaseEntries(); }

// The table is released with free(), so what goes into entries_ must come from the matching
// allocator. Pointers that GetTagInfo handed out lead into this table and are dead after this
// call.
void CExtractEngine::ReleaseEntries() {
    free(entries_);
    entries_ = nullptr;
    count_ = 0;
}

// File names are appended directly to the stored folder, hence the closing backslash; the folder
// is expected without one. It must be set before initialize(), which loads the keyword file.
void CExtractEngine::SetDictionaryFolder(const char* folder) {
    dictionary_folder_ = std::string(folder ? folder : "") + "\\";
}

// Reads into the caller's table and never touches entries_, so a failed read costs the engine
// nothing. Returns 130 if the file cannot be opened and 34 if the table cannot be allocated; a
// file without lines is a success with a null table and count 0.
int CExtractEngine::read_entries(const std::string& path, EntryTable* out, int* count) const {
    out->reset();
    *count = 0;
    plat::Utf16TextFile file;
    // The append open makes a missing file (with its byte-order mark).
    if (!file.open(path, plat::Utf16TextFile::Mode::Append) || !file.close() ||
        !file.open(path, plat::Utf16TextFile::Mode::Read))
        return 130;
    std::vector<std::u16string> lines;
    // The lines are collected first so that the table can be allocated once at its final size.
    for (std::u16string line; file.read_line(line, kLineUnits);) lines.push_back(line);
    file.close();
    if (lines.empty()) return 0;
    // Parsing a line copies its fields and can throw std::bad_alloc: the table has its owner
    // from the start.
    EntryTable entries(static_cast<KeywordEntry*>(fp_calloc(lines.size(), sizeof(KeywordEntry))));
    if (!entries) return 34;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The index is the line's position in the file, and it doubles as the form id. A line that
        // parses badly still takes its place, so the entries behind it keep their numbers.
        entries.get()[i].index = static_cast<int32_t>(i);
        fp_parse_keyword_line(lines[i], &entries.get()[i]);
    }
    *out = std::move(entries);
    *count = static_cast<int>(lines.size());
    return 0;
}

int CExtractEngine::LoadKeywordDic(const char* path, const LogContext* context) {
    const char* tag = "[CExtractEngine::LoadKeywordDic]";
    WriteLogF(4, context, "in  - %s", tag);
    EntryTable entries;
    int count = 0;
    // Starting from 130 makes a null path count as a file that cannot be opened.
    int ec = 130;
    try {
        if (path) ec = read_entries(path, &entries, &count);
    } catch (const std::bad_alloc&) {
        ec = 34;
    }
    if (ec == 130) WriteLog("ERR - can't open dic-file.", 1, context);
    if (ec != 0) return ec;
    // The old table goes only after the new one has been read completely; every failure above
    // leaves it in use.
    ReleaseEntries();
    entries_ = entries.release();
    count_ = count;
    WriteLogF(4, context, "out - %s ec=0x%08X", tag, 0);
    return 0;
}

// Writes the complete new content to a copy beside the target, reads that copy back, renames it
// over the target and only then swaps the table in memory. Any error code returned means that
// neither the target nor entries_ has changed.
int CExtractEngine::replace_file(const std::string& path, const std::string& prefix,
                                 const std::vector<std::u16string>& lines, bool* reloadFailed) {
    const std::string temp = temp_beside(path);
    // The target is mapped up front: between reading the new table and taking it nothing
    // allocates.
    const std::string tempLinux = plat::map_path(temp), target = plat::map_path(path);
    // A leftover copy has to go first: the append open below would add the new lines behind its
    // old content.
    unlink(tempLinux.c_str());
    int ec = 0;
    // The prefix is the old file byte for byte and brings its own byte-order mark. Without a
    // prefix the append open creates the file and writes the mark.
    if (!prefix.empty()) {
        FILE* f = fopen(tempLinux.c_str(), "wb");
        if (!f) return 130;
        const bool ok = fp_write_all(f, prefix.data(), prefix.size());
        if (fclose(f) != 0 || !ok) ec = 132;
    }
    if (ec == 0) {
        plat::Utf16TextFile file;
        if (!file.open(temp, plat::Utf16TextFile::Mode::Append)) {
            ec = 130;
        } else {
            for (const std::u16string& line : lines)
                if (fp_write_fails() || !file.write(line)) {
                    ec = 132;
                    break;
                }
            // Buffered text may reach the disk only at close, so a failed close counts as a failed
            // write. An earlier error code is kept.
            if (!file.close() && ec == 0) ec = 132;
        }
    }
    EntryTable entries;
    int count = 0;
    if (ec == 0) {
        // Reading the copy before the rename proves it can be loaded, and makes the table in
        // memory match exactly what the file holds.
        ec = read_entries(temp, &entries, &count);
        if (ec != 0 && reloadFailed) *reloadFailed = true;
    }
    if (ec == 0 && rename(tempLinux.c_str(), target.c_str()) != 0) ec = 132;
    if (ec != 0) {
        unlink(tempLinux.c_str());
        return ec;
    }
    ReleaseEntries();
    entries_ = entries.release();
    count_ = count;
    return 0;
}

// Appends one entry and reloads the table through replace_file. Returns 1 for a tag that cannot be
// stored, before any file is touched.
int CExtractEngine::AddKeywordDic(const char* path, const TagInfo* tag, const LogContext* context) {
    WriteLog("in  - CExtractEngine::AddKeywordDic", 4, context);
    // A name that would split or shift the line's fields is not stored.
    if (!path || !tag || !tag->uuid || !storable(tag->profile_name, 259) || !storable(tag->form_name, 259) ||
        strlen(tag->uuid) > 99 || strpbrk(tag->uuid, ",\r\n")) {
        WriteLog("ERR - CExtractEngine::AddKeywordDic invalid tag", 1, context);
        return 1;
    }
    int ec;
    bool reloadFailed = false;
    try {
        // The old file's bytes, then the new line, into a new file put in its place.
        std::string old;
        if (FILE* f = fopen(plat::map_path(path).c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) old.append(buf, n);
            fclose(f);
        }
        // The existing lines go over as raw bytes, so they are not parsed and rewritten. thumb is
        // reduced to 0 or 1.
        ec = replace_file(path, old,
                          {keyword_line(tag->uuid, u"dummy", tag->thumb != 0, tag->color_id, tag->profile_no,
                                        tag->profile_name, tag->form_name)},
                          &reloadFailed);
    } catch (const std::bad_alloc&) {
        ec = 34;
    }
    if (reloadFailed)
        WriteLog("ERR - can't re-load dic-file[KeyWord-Dic]", 1, context);
    else if (ec == 130 || ec == 132)
        WriteLog("ERR - can't open dic-file[KeyWord-Dic]", 4, context);
    if (ec != 0) return ec;
    WriteLog("out - CExtractEngine::AddKeywordDic", 4, context);
    return 0;
}

int CExtractEngine::AddFormKeyword(const TagInfo* tag, const LogContext* context) {
    WriteLog("in  - CExtractEngine::AddFormKeyword", 4, context);
    const int ec = AddKeywordDic(keyword_path().c_str(), tag, context);
    WriteLog("out - CExtractEngine::AddFormKeyword", 4, context);
    return ec;
}

// Removes one entry by writing all the others to a new file. Later entries move down by one:
// without entry 1 of three, the former entry 2 is reread as entry 1. An index outside the table
// returns 1 and leaves the file alone.
int CExtractEngine::ResumeFormKeyword(int index, const LogContext* context) {
    const char* tag = "[CExtractEngine::ResumeFormKeyword]";
    WriteLogF(4, context, "in  - %s", tag);
    if (count_ <= 0 || !entries_ || index < 0 || index > count_ - 1) return 1;
    int ec;
    bool reloadFailed = false;
    try {
        std::vector<std::u16string> lines;
        for (int i = 0; i < count_; ++i) {
            if (i == index) continue;
            const KeywordEntry& e = entries_[i];
            // The line is rebuilt from the parsed fields; keyword_line marks the commas in the
            // names again, since parsing had restored them.
            lines.push_back(keyword_line(e.uuid, std::u16string(e.key, units(e.key)), e.thumb, e.color_id,
                                         e.profile_no, e.profile_name, e.form_name));
        }
        ec = replace_file(keyword_path(), std::string(), lines, &reloadFailed);
    } catch (const std::bad_alloc&) {
        ec = 34;
    }
    if (reloadFailed) WriteLogF(4, context, "ERR - %s ReRoad-Error KeyWordDic", tag);
    WriteLogF(4, context, "out - %s ec=0x%08X", tag, static_cast<unsigned>(ec));
    return ec;
}

// Returns 1 when the file could be read but has no entries. fp_Initialize accepts this as a normal
// start and treats other nonzero codes as failures.
int CExtractEngine::initialize(const LogContext* context) {
    WriteLog("in  - ExtractEngine::initialize", 4, context);
    int ec = LoadKeywordDic(keyword_path().c_str(), context);
    if (ec != 0) {
        WriteLog("out - ExtractEngine::initialize::LoadKeywordDic error", 1, context);
    } else if (count_ > 0) {
        WriteLog("out - ExtractEngine::initialize::LoadKeywordDic success", 4, context);
    } else {
        WriteLog("out - ExtractEngine::initialize::LoadKeywordDic Skip[No KeywordDic]", 4, context);
        ec = 1;
    }
    WriteLog("out - ExtractEngine::initialize End", 4, context);
    return ec;
}

// Returns the first entry with exactly this UUID, or -1 if there is none or uuid is null.
int CExtractEngine::FindFormIdByUuid(const char* uuid) const {
    if (!uuid) return -1;
    for (int i = 0; i < count_; ++i)
        if (strcmp(entries_[i].uuid, uuid) == 0) return entries_[i].index;
    return -1;
}

// form_id is the input and selects the entry. The UUID and names are not copied: the tag's
// pointers are redirected into the entry table and hold only until that table is replaced or
// released. With 36 the tag is unchanged.
int CExtractEngine::GetTagInfo(TagInfo* tag) {
    if (!tag || tag->form_id < 0 || tag->form_id >= count_) return 36;
    KeywordEntry& e = entries_[tag->form_id];
    tag->uuid = e.uuid;
    tag->color_id = e.color_id;
    tag->profile_no = e.profile_no;
    tag->profile_name = e.profile_name;
    tag->form_name = e.form_name;
    // Only a stored 1 counts as set; a 2 from the file is reported as 0.
    tag->thumb = e.thumb == 1 ? 1 : 0;
    return 0;
}

int CExtractEngine::SetLanguage(int, int) { return 0; }
