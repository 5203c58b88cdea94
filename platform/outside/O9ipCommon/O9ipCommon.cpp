/*
 * Keeps an in-memory store of pages, with images for three streams, parameters and records, plus
 * scripted answers and a log, all in one Host object behind one mutex. The C entries and the
 * o9test functions work on that same Host, so what a test sets up is what the C callers read, and
 * what they store can be read back. Memory that the store owns is entered in a set of live blocks,
 * and a pointer is accepted for storing or freeing only if it is in that set. The mutex is not
 * recursive: the helpers in the unnamed namespace expect it to be held already, and a function
 * that holds it must not call a public entry.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "O9ipCommon.h"
#include "O9ipCommonTest.h"
#include "win32/debug.h"
#include "win32/module.h"

namespace {

// image.data is owned by the store while present is true. The last three fields serve the tests
// and are independent of whether an image is present.
struct StreamImage {
    PageImageInfo image{};
    bool present = false;
    int lastKind = 0;
    int notices = 0;
    int refusedStores = 0;  // image stores still to refuse (test switch)
};

// Everything kept for one handle. The image buffers and the pointers in structs are owned here but
// have no destructor to free them, so drop_page must run before a Page is erased.
struct Page {
    PageInfo info{};
    StreamImage streams[3];
    std::map<std::pair<int, uint32_t>, int32_t> params;  // (stream or -1, id)
    std::map<uint32_t, void*> structs;
};

struct Host {
    std::mutex lock;
    // Counts on across reset, so a handle kept from before a reset does not match a page made
    // after it, short of the 32-bit count wrapping.
    O9ipPage nextPage = 0x100;
    std::map<O9ipPage, Page> pages;
    std::unordered_set<void*> blocks;
    std::map<std::pair<int32_t, uint32_t>, int32_t> unitParams;
    AddFormRequest* request = nullptr;
    int32_t requestMode = 0;
    std::string profilePath;
    bool profilePathSet = false;
    std::map<int32_t, int32_t> profileAnswers;
    uint32_t logMask = O9LOG_ERROR;
    std::vector<std::string> log;
    std::vector<std::string> dumps;
};

Host& host() {
    static Host* h = new Host;  // lives to the end of the process: other libraries' exits may still call in
    return *h;
}

// The caller holds the lock. A request for 0 bytes still takes 1, because calloc(0) may return
// null and null must mean out of memory here.
void* alloc_block(Host& h, size_t bytes) {
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (p) h.blocks.insert(p);
    return p;
}

// Null counts as freed. An address that is not in the set is refused without being touched, which
// covers foreign pointers and blocks already given back.
bool free_block(Host& h, void* p) {
    if (!p) return true;
    if (!h.blocks.erase(p)) return false;
    std::free(p);
    return true;
}

// The pointer stays valid while other pages come and go, since map nodes do not move, but only
// until this page is erased. Use it only while the lock is held.
Page* find_page(Host& h, O9ipPage page) {
    auto it = h.pages.find(page);
    return it == h.pages.end() ? nullptr : &it->second;
}

bool stream_ok(int stream) { return stream >= 0 && stream < 3; }

// Frees the buffers but leaves the dangling addresses in the page, so the caller must erase the
// page before releasing the lock.
void drop_page(Host& h, Page& p) {
    for (StreamImage& s : p.streams)
        if (s.present) free_block(h, s.image.data);
    for (auto& kv : p.structs) free_block(h, kv.second);
}

// Finds the module that contains this very function by its address, so it works whatever the file
// is called. The reference count is left alone, so there is no handle to release.
std::string module_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&module_folder), &self);
    char path[MAX_PATH + 1] = {0};
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    // A path that does not fit makes the call return the full buffer length; that case, like a
    // failure (0), becomes an empty string.
    std::string s(path, n < MAX_PATH ? n : 0);
    const size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : s.substr(0, cut);
}

}  // namespace

extern "C" {

// The descriptor is copied but not the pixels: image->data afterwards points into the store's own
// buffer.
int O9ipCommonGetPageData(O9ipPage page, PageInfo* info, int stream, int kind, PageImageInfo* image) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return O9IP_E_NO_PAGE;
    if (kind == 0) {
        if (!info || info->size == 0) return O9IP_E_BAD_ARGUMENT;
        // The copy overwrites the caller's size field, so it is saved and put back. With size 100
        // the first 100 bytes are filled; with size 300 only 240 are, and the field still reads
        // 300.
        const uint32_t want = info->size;
        std::memcpy(info, &p->info, std::min<uint32_t>(want, sizeof(PageInfo)));
        info->size = want;
        return 0;
    }
    if (kind == 1) {
        if (!image || image->size == 0 || !stream_ok(stream)) return O9IP_E_BAD_ARGUMENT;
        const StreamImage& s = p->streams[stream];
        if (!s.present) return O9IP_E_NO_IMAGE;
        const uint32_t n = std::min<uint32_t>(image->size, sizeof(PageImageInfo));
        const uint32_t want = image->size;
        std::memcpy(image, &s.image, n);
        image->size = want;
        return 0;
    }
    return O9IP_E_BAD_ARGUMENT;
}

// The meaning of value depends on kind: unused for 0, a descriptor's address for 2 and 3, or the
// plain number -1 for the notice.
int O9ipCommonSetPageData(O9ipPage page, const PageInfo* info, int stream, int kind, intptr_t value) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return O9IP_E_NO_PAGE;
    if (kind == 0) {
        if (!info) return O9IP_E_BAD_ARGUMENT;
        // Size 0 stands for the whole record. A shorter record replaces only the leading bytes and
        // leaves the later fields of the stored page info as they were.
        const uint32_t n = std::min<uint32_t>(info->size ? info->size : sizeof(PageInfo), sizeof(PageInfo));
        std::memcpy(&p->info, info, n);
        p->info.size = sizeof(PageInfo);
        return 0;
    }
    if ((kind == 2 || kind == 3) && stream_ok(stream)) {
        StreamImage& s = p->streams[stream];
        // Must come before the cast below, which would take -1 for an address. A notice leaves the
        // image and lastKind unchanged.
        if (kind == 3 && value == -1 && !info) {
            ++s.notices;
            return 0;
        }
        const PageImageInfo* d = reinterpret_cast<const PageImageInfo*>(value);
        if (!d || !d->data) return O9IP_E_BAD_ARGUMENT;
        // The refusal comes before anything is changed, so the caller still owns its buffer and
        // may try again or free it.
        if (s.refusedStores > 0) {
            --s.refusedStores;
            return O9IP_E_NO_MEMORY;
        }
        if (!h.blocks.count(d->data)) return O9IP_E_BAD_ARGUMENT;  // only host memory can be taken over
        // The old buffer's address is lost from the store here without being freed. A caller that
        // needs to free it has to fetch it with kind 1 before this store.
        s.image = *d;
        s.image.size = sizeof(PageImageInfo);
        s.present = true;
        s.lastKind = kind;
        return 0;
    }
    return O9IP_E_BAD_ARGUMENT;
}

// Page-wide (-1) and per-stream values are separate entries: a missing stream value does not fall
// back to the page's. On failure *value is left untouched.
int O9ipCommonGetPageParamInt32Ex(O9ipPage page, int stream, uint32_t id, int32_t* value) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return O9IP_E_NO_PAGE;
    if (!value || (stream != -1 && !stream_ok(stream))) return O9IP_E_BAD_ARGUMENT;
    auto it = p->params.find({stream, id});
    if (it == p->params.end()) return O9IP_E_NOT_FOUND;
    *value = it->second;
    return 0;
}

int O9ipCommonSetPageParamInt32Ex(O9ipPage page, int stream, uint32_t id, int32_t value) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return O9IP_E_NO_PAGE;
    if (stream != -1 && !stream_ok(stream)) return O9IP_E_BAD_ARGUMENT;
    p->params[{stream, id}] = value;
    return 0;
}

int O9ipCommonGetPageParamInt32(O9ipPage page, uint32_t id, int32_t* value) {
    return O9ipCommonGetPageParamInt32Ex(page, -1, id, value);
}

int O9ipCommonSetPageParamInt32(O9ipPage page, uint32_t id, int32_t value) {
    return O9ipCommonSetPageParamInt32Ex(page, -1, id, value);
}

// The second argument is ignored, so a page has one record per id whatever stream the caller has
// in mind.
int O9ipCommonSetPageParamStructEx(O9ipPage page, int, uint32_t id, void* record) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return O9IP_E_NO_PAGE;
    // Checked before the old record is touched, so a refused call leaves the page as it was.
    if (record && !h.blocks.count(record)) return O9IP_E_BAD_ARGUMENT;
    auto it = p->structs.find(id);
    if (it != p->structs.end()) {
        // Storing the same pointer again must not free it, or the entry set below would point to
        // freed memory.
        if (it->second != record) free_block(h, it->second);
        p->structs.erase(it);
    }
    if (record) p->structs[id] = record;
    return 0;
}

// The unit handle and the last argument play no part in the lookup. Only the value field is
// written; the other words keep what the caller had in them.
int O9ipCommonGetIpunitParam(O9ipUnit, int32_t unitId, uint32_t paramId, IpunitParamValue* value, const void*) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    if (!value) return O9IP_E_BAD_ARGUMENT;
    auto it = h.unitParams.find({unitId, paramId});
    if (it == h.unitParams.end()) return O9IP_E_NOT_FOUND;
    value->value = it->second;
    return 0;
}

// The request stays owned by the host, and its address holds only until set_add_form_request or
// reset is called. Having no pending request is a success with a null pointer.
int O9ipCommonAddFormParamGet(AddFormRequest** request, int32_t* mode) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    if (!request || !mode) return O9IP_E_BAD_ARGUMENT;
    *request = h.request;
    *mode = h.requestMode;
    return 0;
}

// Hands out the host's own string buffer, so the caller must not free it, and a later change of
// the folder can invalidate it.
int O9ipCommonGetAutoProfilePath(char** path) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    if (!path) return O9IP_E_BAD_ARGUMENT;
    if (!h.profilePathSet) {
        h.profilePath = module_folder();  // the dictionaries lie beside the host by default
        h.profilePathSet = true;
    }
    *path = &h.profilePath[0];
    return 0;
}

// A profile without a scripted answer gives 0, which does not forbid it.
int O9ipCommonAPCheckProfileEnable(int32_t profile) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.profileAnswers.find(profile);
    return it == h.profileAnswers.end() ? 0 : it->second;
}

// The descriptor is written only on success, and the new block belongs to the caller until it is
// stored or freed.
int O9ipCommonAllocImage(PageImageInfo* image) {
    if (!image) return O9IP_E_BAD_ARGUMENT;
    if (image->width <= 0 || image->height <= 0 || (image->bpp != 1 && image->bpp != 8 && image->bpp != 24))
        return O9IP_E_BAD_ARGUMENT;
    // Bits rounded up to whole bytes: 10 pixels at 1 bit make (10 + 7) / 8 = 2 bytes, at 24 bits
    // 30. If the caller asked for 32 bytes per line, the next step keeps 32.
    const int64_t row = (int64_t(image->width) * image->bpp + 7) / 8;
    const int64_t line = std::max<int64_t>(row, image->bytesPerLine);
    const int64_t size = line * image->height;
    if (size > INT32_MAX) return O9IP_E_NO_MEMORY;
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    void* p = alloc_block(h, size_t(size));
    if (!p) return O9IP_E_NO_MEMORY;
    image->bytesPerLine = int32_t(line);
    image->imageSize = int32_t(size);
    image->data = static_cast<unsigned char*>(p);
    return 0;
}

int O9ipCommonAllocMem(void** out, uint32_t bytes) {
    if (!out) return O9IP_E_BAD_ARGUMENT;
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    *out = alloc_block(h, bytes);
    return *out ? 0 : O9IP_E_NO_MEMORY;
}

int O9ipCommonFreeMem(void* block) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    return free_block(h, block) ? 0 : O9IP_E_BAD_ARGUMENT;
}

// Level and mask are compared as bits: a mask of 5 lets levels 1 and 4 through. Text beyond 2047
// characters is cut.
void O9Log(uint32_t level, const char* format, ...) {
    Host& h = host();
    {
        // Held only for the mask test, so that formatting and debug output do not block other
        // threads. Lines from several threads may therefore be stored in another order than they
        // were started.
        std::lock_guard<std::mutex> g(h.lock);
        if (!(level & h.logMask) || !format) return;
    }
    char line[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    OutputDebugStringA(line);
    std::lock_guard<std::mutex> g(h.lock);
    h.log.emplace_back(line);
}

uint32_t O9LogGetMask() {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    return h.logMask;
}

// Records a line of text, not the pixels. Height comes before width in the arguments but after it
// in the text: tag "a", height 50, width 100, 8 bits at 300 gives "a 100x50 8 300".
void O9LogImageRawEx(uint32_t flags, int32_t height, int32_t width, int32_t, int32_t bpp, int32_t resolution,
                     const void* data, int32_t, const char* tag, int32_t) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    if (!(flags & h.logMask) || !data) return;
    h.dumps.push_back(std::string(tag ? tag : "") + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                      std::to_string(bpp) + " " + std::to_string(resolution));
}

}  // extern "C"

namespace o9test {

// Blocks that callers allocated and never stored survive this and still count in live_blocks.
void reset() {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    for (auto& kv : h.pages) drop_page(h, kv.second);
    h.pages.clear();
    free_block(h, h.request);
    h.request = nullptr;
    h.requestMode = 0;
    h.unitParams.clear();
    h.profileAnswers.clear();
    // The next request for the folder looks up the module's own folder again.
    h.profilePathSet = false;
    h.logMask = O9LOG_ERROR;
    h.log.clear();
    h.dumps.clear();
}

O9ipPage create_page(const PageInfo* info) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    const O9ipPage id = h.nextPage++;
    Page& p = h.pages[id];
    if (info) p.info = *info;
    p.info.size = sizeof(PageInfo);
    return id;
}

void remove_page(O9ipPage page) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.pages.find(page);
    if (it == h.pages.end()) return;
    drop_page(h, it->second);
    h.pages.erase(it);
}

bool set_image(O9ipPage page, int stream, int bpp, int width, int height, int resolution, const unsigned char* pixels,
               int bytesPerLine) {
    PageImageInfo d{};
    d.size = sizeof(d);
    d.bpp = static_cast<uint8_t>(bpp);
    d.resolution = static_cast<uint16_t>(resolution);
    d.width = width;
    d.height = height;
    d.bytesPerLine = bytesPerLine;
    // Takes the lock itself, so it has to run before this function locks; the other way round
    // would deadlock.
    if (O9ipCommonAllocImage(&d) != 0) return false;
    if (pixels) {
        // A given bytesPerLine smaller than the row is widened by the allocation. For 10 pixels at
        // 24 bits and 20 bytes per line, the new lines are 30 bytes: 20 are copied and the last 10
        // stay zero.
        const int src = bytesPerLine ? bytesPerLine : d.bytesPerLine;
        for (int y = 0; y < height; ++y)
            std::memcpy(d.data + size_t(y) * d.bytesPerLine, pixels + size_t(y) * src, size_t(std::min(src, d.bytesPerLine)));
    }
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    // The page is looked up only now, so the finished block must be given back when there is
    // nowhere to put it.
    if (!p || !stream_ok(stream)) {
        free_block(h, d.data);
        return false;
    }
    StreamImage& s = p->streams[stream];
    // Unlike a store through O9ipCommonSetPageData, the replaced buffer is freed here. lastKind
    // stays as it was, since this does not count as a store by a unit.
    if (s.present) free_block(h, s.image.data);
    s.image = d;
    s.present = true;
    return true;
}

bool get_image(O9ipPage page, int stream, PageImageInfo* image) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p || !stream_ok(stream) || !p->streams[stream].present || !image) return false;
    *image = p->streams[stream].image;
    return true;
}

int last_store_kind(O9ipPage page, int stream) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    return p && stream_ok(stream) ? p->streams[stream].lastKind : 0;
}

// Replaces any refusals still pending rather than adding to them; 0 ends them.
void refuse_image_stores(O9ipPage page, int stream, int count) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (p && stream_ok(stream)) p->streams[stream].refusedStores = count;
}

int store_notices(O9ipPage page, int stream) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    return p && stream_ok(stream) ? p->streams[stream].notices : 0;
}

bool get_page_info(O9ipPage page, PageInfo* info) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p || !info) return false;
    *info = p->info;
    return true;
}

bool get_param(O9ipPage page, int stream, uint32_t id, int32_t* value) {
    return O9ipCommonGetPageParamInt32Ex(page, stream, id, value) == 0;
}

// The result is dropped, so an unknown page or stream changes nothing and gives no sign of it.
void set_param(O9ipPage page, int stream, uint32_t id, int32_t value) {
    O9ipCommonSetPageParamInt32Ex(page, stream, id, value);
}

const void* get_struct(O9ipPage page, uint32_t id) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    Page* p = find_page(h, page);
    if (!p) return nullptr;
    auto it = p->structs.find(id);
    return it == p->structs.end() ? nullptr : it->second;
}

void set_unit_param(int32_t unitId, uint32_t paramId, int32_t value) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    h.unitParams[{unitId, paramId}] = value;
}

void set_add_form_request(const AddFormRequest* request, int32_t mode) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    // The old copy goes first, so request must not be the pointer that O9ipCommonAddFormParamGet
    // handed out.
    free_block(h, h.request);
    h.request = nullptr;
    if (request) {
        h.request = static_cast<AddFormRequest*>(alloc_block(h, sizeof(AddFormRequest)));
        if (h.request) *h.request = *request;
    }
    h.requestMode = mode;
}

void set_auto_profile_path(const std::string& folder) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    h.profilePath = folder;
    h.profilePathSet = true;
}

void set_profile_answer(int32_t profile, int32_t answer) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    h.profileAnswers[profile] = answer;
}

void set_log_mask(uint32_t mask) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    h.logMask = mask;
}

// Returns a copy, which the caller can read without the lock while other threads go on logging.
std::vector<std::string> log_lines() {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    return h.log;
}

std::vector<std::string> image_dumps() {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    return h.dumps;
}

// Counts what the store itself holds too: a page with one image and one record, plus a pending
// request, gives 3.
size_t live_blocks() {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    return h.blocks.size();
}

}  // namespace o9test
