/*
 * Takes debug texts as narrow or UTF-16 strings, converts the latter to UTF-8, and passes both
 * through one writer that may echo them to stderr and then appends them to a bounded list. The
 * list is a single process-wide object behind its own mutex, and readers get a copy, so they hold
 * no lock while they look through it.
 */
#include "win32/debug.h"

#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "win32/strings.h"

namespace plat {
namespace {

constexpr size_t kMaxTexts = 4096;

struct DebugSink {
    std::mutex lock;
    std::deque<std::string> texts;
};

DebugSink& sink() {
    static DebugSink* s = new DebugSink;  // outlives static destructors of callers
    return *s;
}

bool to_stderr() {
    const char* e = ::getenv("SCANSUITE_DEBUG_STDERR");
    return e && *e && !(e[0] == '0' && e[1] == 0);
}

void write_debug(std::string text) {
    if (to_stderr()) {
        // The line break goes onto a copy, so the list keeps the text as it was passed: "a" is
        // printed as "a\n" but stored as "a".
        std::string line = text;
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        ssize_t ignored = ::write(2, line.data(), line.size());
        (void)ignored;
    }
    DebugSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.texts.size() >= kMaxTexts) s.texts.pop_front();
    s.texts.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> debug_output() {
    DebugSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return std::vector<std::string>(s.texts.begin(), s.texts.end());
}

void debug_output_clear() {
    DebugSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.texts.clear();
}

}  // namespace plat

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    try {
        plat::write_debug(text);
    } catch (...) {
        // Debug output is best effort; it never takes the caller down.
    }
}

void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    try {
        plat::write_debug(plat::utf16_to_utf8(text));
    } catch (...) {
    }
}
