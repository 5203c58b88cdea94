// The split of an interleaved two-side JPEG stream: the scanner sends one stream whose
// restart intervals alternate between the front and the back side. Each side gets the
// header (with the frame width halved) and its own intervals, its restart markers
// renumbered from its own counter, so that both come out as JPEG streams of their own.
#include <cstring>

#include "ScanSession.h"

namespace vq {

namespace {

constexpr BYTE kMarker = 0xFF;
constexpr BYTE kSoi = 0xD8;
constexpr BYTE kEoi = 0xD9;
constexpr BYTE kSos = 0xDA;
constexpr BYTE kSof0 = 0xC0;
constexpr BYTE kRst0 = 0xD0;
constexpr BYTE kRst7 = 0xD7;

void Append(std::vector<BYTE>& out, const BYTE* from, const BYTE* to) {
    if (to > from) out.insert(out.end(), from, to);
}

}  // namespace

void SplitJpegStream(JpegSplitState& state, BYTE* data, DWORD length, std::vector<BYTE>& mine,
                     std::vector<BYTE>& other) {
    // Bytes held back from the last call come first.
    std::vector<BYTE> joined;
    BYTE* buf = data;
    size_t n = length;
    if (!state.carry.empty()) {
        joined.swap(state.carry);
        joined.insert(joined.end(), data, data + length);
        buf = joined.data();
        n = joined.size();
    }
    state.carry.clear();

    size_t start = 0;  // first byte not yet handed to an output
    size_t i = 0;
    auto toBoth = [&](size_t end) {
        Append(mine, buf + start, buf + end);
        Append(other, buf + start, buf + end);
        start = end;
    };
    auto hold = [&](size_t from) { state.carry.assign(buf + from, buf + n); };

    while (i < n && !state.headerDone) {
        if (buf[i] != kMarker) {
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            toBoth(i);
            hold(i);
            return;
        }
        const BYTE code = buf[i + 1];
        if (code == kMarker) {
            ++i;
            continue;
        }
        if (code == kSoi || code == 0x00 || (code >= kRst0 && code <= kRst7) || code == kEoi) {
            i += 2;
            continue;
        }
        // A segment with a length: handled whole, so that its tables are never taken
        // for markers.
        if (i + 3 >= n) {
            toBoth(i);
            hold(i);
            return;
        }
        const size_t segment = (size_t(buf[i + 2]) << 8) | buf[i + 3];
        if (i + 2 + segment > n) {
            toBoth(i);
            hold(i);
            return;
        }
        if (code == kSof0 && segment >= 7) {
            const DWORD width = (DWORD(buf[i + 7]) << 8) | buf[i + 8];
            buf[i + 7] = static_cast<BYTE>((width / 2) >> 8);
            buf[i + 8] = static_cast<BYTE>(width / 2);
        }
        i += 2 + segment;
        if (code == kSos) {
            toBoth(i);
            state.headerDone = true;
            state.otherOpen = false;
        }
    }
    if (!state.headerDone) {
        toBoth(n);
        return;
    }

    // Bytes for the requested side: a marker code held back from before goes first.
    auto toMine = [&](const BYTE* from, const BYTE* to) {
        if (to <= from) return;
        if (state.pending) mine.push_back(state.pendingCode);
        state.pending = false;
        Append(mine, from, to);
    };
    auto toOpenSide = [&](const BYTE* from, const BYTE* to) {
        if (state.otherOpen)
            Append(other, from, to);
        else
            toMine(from, to);
    };
    while (i < n) {
        if (buf[i] != kMarker) {
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            // The marker's code comes with the next block.
            toOpenSide(buf + start, buf + i);
            start = i;
            hold(i);
            return;
        }
        const BYTE code = buf[i + 1];
        if (code >= kRst0 && code <= kRst7) {
            const bool requested = ((code - kRst0) % 2) == 0;
            BYTE& counter = state.counter[requested ? 0 : 1];
            const BYTE renumbered = static_cast<BYTE>(kRst0 + (counter & 7));
            if (requested) {
                toMine(buf + start, buf + i + 1);
                state.pending = true;
                state.pendingCode = renumbered;
            } else {
                Append(other, buf + start, buf + i + 1);
                other.push_back(renumbered);
            }
            counter = static_cast<BYTE>((counter + 1) & 7);
            state.otherOpen = requested;
            i += 2;
            start = i;
        } else if (code == kEoi) {
            Append(other, buf + start, buf + i + 2);
            if (state.pending) {
                // The requested side's last marker becomes its EOI.
                mine.push_back(kEoi);
                state.pending = false;
            } else if (!mine.empty()) {
                mine.back() = kEoi;
            }
            i += 2;
            start = i;
        } else {
            i += code == kMarker ? 1 : 2;
        }
    }
    toOpenSide(buf + start, buf + n);
}

}  // namespace vq
