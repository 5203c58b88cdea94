/*
 * Pairs the two pages of a duplex sheet and exchanges them when the back shows a face and the
 * front does not. A front page marks itself as waiting (phase 1, with the current order number)
 * and is parked; the back page polls for that mark, does the work for both and then releases the
 * front with phase 3 and the next order number. The two meet through the page info kept by the
 * host, not through variables here. Face-Judge has to run first, since the decision rests on its
 * faceResult.
 */
#include <exception>
#include <utility>

#include "FaceUnits.h"
#include "win32/clock.h"

namespace faceunit {

namespace {

const char kWaitTag[] = "O9ipOpenSource::WaitForDuplexPages";

// Exchanged once per page. 0x2183 is the orientation that Face-Judge falls back on, so the turning
// code moves along with its image.
const uint32_t kSwappedParams[11] = {0x383, 0xF83, 0x1283, 0x1383, 0x1483, 0x41783, 0x1883, 0x1E83, 0x1F83, 0x2083,
                                     0x2183};
// Read from stream 0 and written to streams 0, 1 and 2.
const uint32_t kSwappedStreamParams[3] = {0x20083, 0x30083, 0x50083};

// The front page and a copy of its info, taken when the pair was found. Changes made to the copy
// reach the page through O9ipCommonSetPageData.
struct Pair {
    O9ipPage front = 0;
    PageInfo frontInfo{};
};

// The longest a page polls for its partner: a pipeline thread of the host must not stop
// for good when the partner never comes.
class WaitBound {
public:
    // The clock starts with the object, so create it right before the polling loop. At 5000 ms and
    // pauses of 10 ms a page looks at its partner about 500 times at most.
    WaitBound() : start_(GetTickCount64()), limit_(CurrentSettings().DuplexWaitTimeout) {}
    bool over() const { return GetTickCount64() - start_ >= ULONGLONG(limit_); }
    int limit() const { return limit_; }

private:
    ULONGLONG start_;
    int limit_;
};

int read_info(O9ipPage page, int stream, PageInfo* info) {
    *info = PageInfo{};
    // The whole struct is cleared and its size set again before each read, so a poll carries
    // nothing over from the one before.
    info->size = sizeof(PageInfo);
    return O9ipCommonGetPageData(page, info, stream, 0, nullptr);
}

// 0: this is a back page whose front page waits for it (pair filled); otherwise the
// result to return (4 parked, 1, or a host code).
int32_t WaitForDuplexPages(O9ipPage page, PageInfo& info, uint32_t s, int stream, Pair* pair) {
    if (info.side == 1) {
        const O9ipPage pre = info.previousPage;
        if (!pre) {
            O9Log(O9LOG_DETAIL, "%s prePageId is NULL", kWaitTag);
            return IPUNIT_SKIPPED;
        }
        PageInfo preInfo;
        const WaitBound bound;
        for (;;) {
            const int r = read_info(pre, stream, &preInfo);
            if (r != 0) {
                O9Log(O9LOG_ERROR, "%s GetPrePageData Failed page=0x%08X pre-page=0x%08X ec=0x%08X", kWaitTag,
                      unsigned(page), unsigned(pre), unsigned(r));
                return r;
            }
            if (preInfo.side != 0) {
                O9Log(O9LOG_ERROR,
                      "%s GetPageData Succeeded, but prePage is not fore side. page=0x%08X pre-page=0x%08X ec=0x%08X",
                      kWaitTag, unsigned(page), unsigned(pre), 0u);
                return IPUNIT_SKIPPED;
            }
            // Both tests are needed: the phase says that the front page waits, the order number
            // that it waits at this very step and not at another.
            if (preInfo.startOrder == s && preInfo.phase == 1) {
                O9Log(O9LOG_DETAIL, "%s, PrePageInfoId=0x%08X, PageInfoId=%08X", kWaitTag, unsigned(preInfo.id),
                      unsigned(info.id));
                pair->front = pre;
                pair->frontInfo = preInfo;
                return 0;
            }
            // Phase 4, or phase 1 with another order number, may still turn into a match and is
            // polled again. Any other phase ends the wait at once.
            if (preInfo.phase != 1 && preInfo.phase != 4) break;
            if (bound.over()) {
                // The front page is held elsewhere; this page goes on without its pair.
                O9Log(O9LOG_ERROR, "%s no pair within %d ms page=0x%08X pre-page=0x%08X", kWaitTag, bound.limit(),
                      unsigned(page), unsigned(pre));
                break;
            }
            Sleep(10);
        }
        O9Log(O9LOG_DETAIL, "%s, PrePageInfoPhase=%d, PrePageInfoStartOrder=%08X", kWaitTag, int(preInfo.phase),
              unsigned(preInfo.startOrder));
        // Without a partner the back page is marked with phase 3, the phase a released front page
        // gets too, and returns as parked.
        info.startOrder = s;
        info.phase = 3;
        const int r = O9ipCommonSetPageData(page, &info, stream, 0, 0);
        return r != 0 ? r : IPUNIT_PARKED;
    }
    // Bit 4 is set when a later front page releases this one. With it the page falls through to
    // the skip at the end and does not wait a second time for a back page.
    if (info.side == 0 && (info.stateFlags & 4) == 0) {
        const O9ipPage pre = info.previousPage;
        if (pre) {
            PageInfo preInfo;
            const int r = read_info(pre, stream, &preInfo);
            if (r != 0) {
                O9Log(O9LOG_DETAIL, "%s Failed to get PrePage. ec=%08X", kWaitTag, unsigned(r));
            } else if (preInfo.side == 0) {
                O9Log(O9LOG_DETAIL, "%s PrePage is also Fore. Jam could happen.", kWaitTag);
                bool release = preInfo.phase == 1 && preInfo.startOrder == s;
                // Worth waiting for just while the earlier page has not passed this step: with s =
                // 5 an order number of 5 or less is polled, while 6 means that it has been
                // released already.
                if (!release && s >= preInfo.startOrder) {
                    const WaitBound bound;
                    while (preInfo.phase != 1) {
                        if (bound.over()) {
                            O9Log(O9LOG_ERROR, "%s PrePage not waiting within %d ms page=0x%08X pre-page=0x%08X",
                                  kWaitTag, bound.limit(), unsigned(page), unsigned(pre));
                            break;
                        }
                        Sleep(10);
                        if (read_info(pre, stream, &preInfo) != 0) break;
                    }
                    release = preInfo.phase == 1;
                }
                if (release) {
                    // Let the earlier front page go on without its back page.
                    preInfo.stateFlags |= 4;
                    preInfo.phase = 3;
                    O9ipCommonSetPageData(pre, &preInfo, stream, 0, 0);
                }
            }
        }
        // Phase and order number go out in one write, because the back page looks for both
        // together. The write comes after the earlier front page has been dealt with.
        info.phase = 1;
        info.startOrder = s;
        const int r = O9ipCommonSetPageData(page, &info, stream, 0, 0);
        return r != 0 ? r : IPUNIT_PARKED;
    }
    O9Log(O9LOG_DETAIL, "%s pageInfo->Side=%d, pageInfo->StateFlags=%d", kWaitTag, int(info.side),
          int(info.stateFlags));
    return IPUNIT_SKIPPED;
}

// Releases the pair after a failed exchange. The front was found with order number s, so adding 1
// gives the same s + 1 as the normal way out.
void UnlockDuplexPages(O9ipPage page, PageInfo& info, Pair& pair, int stream) {
    pair.frontInfo.phase = 3;
    pair.frontInfo.startOrder += 1;
    O9ipCommonSetPageData(pair.front, &pair.frontInfo, stream, 0, 0);
    O9ipCommonSetPageData(page, &info, stream, 0, 0);
    O9Log(O9LOG_DETAIL, "O9ipOpenSource::UnlockDuplexPages pageId=%08X, prePageId=%08X", unsigned(page),
          unsigned(pair.front));
}

void SwapPageParams(O9ipPage front, PageInfo& frontInfo, O9ipPage back, PageInfo& backInfo) {
    for (uint32_t id : kSwappedParams) {
        int32_t f = 0, b = 0;
        // Both values are read before either is written, or the second page would get its own
        // value back. A value that could not be read is not passed on.
        const bool hasF = O9ipCommonGetPageParamInt32(front, id, &f) == 0;
        const bool hasB = O9ipCommonGetPageParamInt32(back, id, &b) == 0;
        if (hasB) O9ipCommonSetPageParamInt32(front, id, b);
        if (hasF) O9ipCommonSetPageParamInt32(back, id, f);
    }
    for (uint32_t id : kSwappedStreamParams) {
        int32_t f = 0, b = 0;
        const bool hasF = O9ipCommonGetPageParamInt32Ex(front, 0, id, &f) == 0;
        const bool hasB = O9ipCommonGetPageParamInt32Ex(back, 0, id, &b) == 0;
        for (int st = 0; st < 3; ++st) {
            if (hasB) O9ipCommonSetPageParamInt32Ex(front, st, id, b);
            if (hasF) O9ipCommonSetPageParamInt32Ex(back, st, id, f);
        }
    }
    // This changes the two structs in memory; front_back writes them to the pages afterwards.
    // attributes[3] is the orientation Face-Judge looks at first.
    for (int i = 0; i < 6; ++i) std::swap(frontInfo.attributes[i], backInfo.attributes[i]);
    std::swap(frontInfo.faceResult, backInfo.faceResult);
    std::swap(frontInfo.colourMode, backInfo.colourMode);
    std::swap(frontInfo.attribute148, backInfo.attribute148);
    std::swap(frontInfo.attribute156, backInfo.attribute156);
}

// The info and the image go to the page in one call. After a 24-bit image a second call with kind
// 3 and -1 follows, whose result does not count.
int store(O9ipPage page, const PageInfo& info, int stream, PageImageInfo& image) {
    const int kind = image.bpp == 24 ? 2 : 3;
    int r = O9ipCommonSetPageData(page, &info, stream, kind, reinterpret_cast<intptr_t>(&image));
    if (r == 0 && image.bpp == 24) O9ipCommonSetPageData(page, nullptr, stream, 3, -1);
    return r;
}

// Exchanges the two images. Both copies are stored before either original is freed, so a
// failing store leaves every page with an image of its own.
int swap_images(O9ipPage front, PageInfo& frontInfo, O9ipPage back, PageInfo& backInfo, int stream) {
    PageImageInfo a{}, b{};
    a.size = b.size = sizeof(PageImageInfo);
    int r = O9ipCommonGetPageData(front, nullptr, stream, 1, &a);
    if (r != 0) return r;
    r = O9ipCommonGetPageData(back, nullptr, stream, 1, &b);
    if (r != 0) return r;
    PageImageInfo copyA{}, copyB{};
    // The copies belong to this function until a page has taken them. If the first store fails,
    // both pages still have their own images and just the copies are freed.
    r = ipunit::copy_image(a, &copyA);
    if (r != 0) return r;
    r = ipunit::copy_image(b, &copyB);
    if (r != 0) {
        O9ipCommonFreeMem(copyA.data);
        return r;
    }
    r = store(front, frontInfo, stream, copyB);
    if (r != 0) {
        O9ipCommonFreeMem(copyA.data);
        O9ipCommonFreeMem(copyB.data);
        return r;
    }
    r = store(back, backInfo, stream, copyA);
    if (r != 0) {
        // Give the front page its own image back.
        if (store(front, frontInfo, stream, a) == 0) O9ipCommonFreeMem(copyB.data);
        O9ipCommonFreeMem(copyA.data);
        return r;
    }
    // Each page now has the other's copy, so nothing refers to the originals any more.
    O9ipCommonFreeMem(a.data);
    O9ipCommonFreeMem(b.data);
    return 0;
}

int32_t front_back(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream) {
    if (!UnitSwitchOn(unit, stream)) return IPUNIT_SKIPPED;
    const int n = stream ? int(*static_cast<const int8_t*>(stream)) : 0;
    PageInfo info;
    int r = read_info(page, n, &info);
    if (r != 0) return r;
    // Checked before any waiting, so a page of this kind is neither marked nor parked.
    if ((info.kind & 0xFFF) == 0x43) return IPUNIT_NOT_APPLICABLE;
    const uint32_t s = pipeline ? static_cast<const uint32_t*>(pipeline)[1] : 0;
    Pair pair;
    // Zero comes back for a back page with a waiting front alone, so everything below runs once
    // per sheet, in the back page's call.
    r = WaitForDuplexPages(page, info, s, n, &pair);
    if (r != 0) return r;
    PageInfo& front = pair.frontInfo;
    // Both results must be there: a face on both sides, on neither, or a page without a result
    // leaves the sheet as it is.
    if (front.faceResult == 2 && info.faceResult == 1) {
        // Set before the exchange because swap_images stores the infos together with the images.
        front.swapResult = 1;
        info.swapResult = 1;
        r = swap_images(pair.front, front, page, info, n);
        if (r != 0) {
            // Nothing was exchanged; the pages must not say otherwise.
            front.swapResult = 2;
            info.swapResult = 2;
            UnlockDuplexPages(page, info, pair, n);
            return r;
        }
        SwapPageParams(pair.front, front, page, info);
    } else {
        front.swapResult = 2;
        info.swapResult = 2;
    }
    // The front page gets its results while it is still marked as waiting; the second write, with
    // phase 3, lets it go. In one write with the release or after it, it could move on with old
    // values.
    O9ipCommonSetPageData(pair.front, &front, n, 0, 0);
    front.startOrder = s + 1;
    front.phase = 3;
    O9ipCommonSetPageData(pair.front, &front, n, 0, 0);
    O9ipCommonSetPageData(page, &info, n, 0, 0);
    return IPUNIT_OK;
}

}  // namespace

int32_t O9ipIpunitProcess_FrontBackSwitch(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream) {
    try {
        return front_back(unit, page, pipeline, stream);
    } catch (...) {
        return IPUNIT_NO_MEMORY;
    }
}

}  // namespace faceunit
