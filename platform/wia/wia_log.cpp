/*
 * Collects the calls made on WIA log objects as records in one process-wide list, in order of
 * arrival. The objects keep nothing themselves: whichever log is created through the registered
 * factory, its calls end in add, which appends under the sink's mutex. wia_log_records hands out a
 * copy and wia_log_clear empties the list. wiasFormatArgs is apart from this and only builds a
 * BSTR from a printf format.
 */
#include <cstdarg>
#include <new>
#include <cstdio>
#include <mutex>

#include "com/com.h"
#include "wia/wia.h"
#include "win32/strings.h"

namespace plat {
namespace {

struct LogSink {
    std::mutex lock;
    std::vector<WiaLogRecord> records;
};

LogSink& sink() {
    static LogSink* s = new LogSink;  // outlives static destructors of callers
    return *s;
}

void add(WiaLogRecord record) {
    LogSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.records.push_back(std::move(record));
}

class WiaLog final : public RefCounted<IWiaLog> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IWiaLog});
    }
    HRESULT STDMETHODCALLTYPE InitializeLog(HINSTANCE instance) override {
        WiaLogRecord r;
        r.kind = WiaLogRecord::Kind::Initialize;
        r.instance = instance;
        add(std::move(r));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE hResult(HRESULT hr) override {
        WiaLogRecord r;
        r.kind = WiaLogRecord::Kind::HResult;
        r.hr = hr;
        add(std::move(r));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Log(LONG flags, LONG resourceId, LONG detail, BSTR text) override {
        WiaLogRecord r;
        r.flags = flags;
        r.resourceId = resourceId;
        r.detail = detail;
        // SysStringLen reads the length stored before the text, so text must be a real BSTR, not a
        // plain wide string.
        r.text = text ? utf16_to_utf8(text, SysStringLen(text)) : std::string();
        add(std::move(r));
        return S_OK;
    }
};

class WiaLogFactory final : public RefCounted<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* log = new (std::nothrow) WiaLog;
        if (!log) return E_OUTOFMEMORY;
        // QueryInterface takes the caller's reference and the Release drops the one from creation,
        // so a refused interface deletes the log again.
        const HRESULT hr = log->QueryInterface(riid, object);
        log->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The log class is the system's: every process can create it.
const bool g_registered = [] {
    auto* factory = new WiaLogFactory;
    com_add_system_class(CLSID_WiaLog, factory);
    factory->Release();
    return true;
}();

}  // namespace

std::vector<WiaLogRecord> wia_log_records() {
    LogSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return s.records;
}

void wia_log_clear() {
    LogSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.records.clear();
}

}  // namespace plat

BSTR wiasFormatArgs(LPCSTR format, ...) {
    if (!format) return nullptr;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        // vsnprintf also writes a terminating zero: five characters take six bytes, and the last
        // resize cuts the zero off. A failed or empty format gives an empty BSTR, not null.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    const std::u16string wide = plat::utf8_to_utf16(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
