// Compound binarization by the grey-level component tree: dark regions that keep almost
// the same area over a few levels are painted black up to a share of their level span.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "cimp_binarize_internal.h"

using namespace CImpBinarize;

namespace {

// Turns an 8-bit image into a 1-bit one by painting dark connected regions whose area hardly grows
// over the next grey levels. BinarizeMvrk checks the input, widens a copy to its full row bytes
// and hands it to binarize_compound_tvip_mvrk, which runs smartBinarize and packs the resulting
// mask into bits. ComponentTree has a fixed call order: build floods the pixels into nodes,
// mark_stable needs the finished areas and parents, and select needs the stable flags.
const BinarizeMvrkParam kMvrkDefault = {0.4f, 24, 0.7f, 5, 20000, 0, 1000, 0, 1000};
constexpr int kDelta = 2;

// Boundary entries hold (pixel index << 4) | edge in 32 bits.
constexpr int64_t kMaxPixels = (int64_t)1 << 28;
constexpr LONG kMaxSide = 65535;

// A 4-connected region of pixels no brighter than level. The area and the box include the darker
// regions merged into it, while head lists only pixels exactly at level. Links are indexes into
// nodes_, with -1 for none.
struct Node {
    int level;
    int head;  // first pixel of this very level, -1 while empty
    int area;
    int minX, maxX, minY, maxY;
    int parent;
    int firstChild, lastChild, nextSibling;
    bool stable;
};

class ComponentTree {
public:
    ComponentTree(const BYTE* g, int w, int h) : g_(g), w_(w), h_(h) {}

    // Floods from pixel 0 and always goes down to a darker neighbour first. The local stack holds
    // the open nodes, darkest on top; a node is closed and merged into a brighter one once the
    // next pending pixel is brighter than it.
    void build() {
        const int n = w_ * h_;
        next_.resize((size_t)n);
        for (int i = 0; i < n; i++) next_[(size_t)i] = i;
        int hist[256] = {0};
        for (int i = 0; i < n; i++) hist[g_[i]]++;
        // One array holds the 256 boundary stacks, each sized by its level's pixel count:
        // a pixel sits on its own level's stack at most once at a time.
        stackBase_[0] = 0;
        for (int l = 0; l < 256; l++) stackBase_[l + 1] = stackBase_[l] + hist[l];
        stackTop_.assign(stackBase_, stackBase_ + 256);
        heap_.resize((size_t)n);
        accessed_.assign((size_t)(n + 7) / 8, 0);
        nodes_.reserve(1024);

        int c = 0, e = 0, lowest = 256;
        mark(0);
        std::vector<int> stack;
        stack.push_back(new_node(g_[0]));
        int level = g_[0];
        for (;;) {
            bool descended = false;
            const int x = c % w_, y = c / w_;
            while (e < 4) {
                int nb = -1;
                switch (e) {
                    case 0: nb = x < w_ - 1 ? c + 1 : -1; break;
                    case 1: nb = y < h_ - 1 ? c + w_ : -1; break;
                    case 2: nb = x >= 1 ? c - 1 : -1; break;
                    default: nb = y >= 1 ? c - w_ : -1; break;
                }
                e++;
                if (nb < 0 || accessed(nb)) continue;
                // Marking at discovery rather than at processing keeps a pixel from being pushed a
                // second time by another neighbour.
                mark(nb);
                const int hl = g_[nb];
                if (hl < level) {
                    // Since e was already advanced, the pixel resumes after the edge just
                    // examined: if the darker neighbour was the right one (edge 0), it comes back
                    // with e = 1. An entry with e = 4 has nothing left to scan and goes straight
                    // to add_pixel.
                    push(level, c, e);
                    lowest = std::min(lowest, level);
                    stack.push_back(new_node(hl));
                    c = nb;
                    e = 0;
                    level = hl;
                    descended = true;
                    break;
                }
                push(hl, nb, 0);
                lowest = std::min(lowest, hl);
            }
            if (descended) continue;
            add_pixel(stack.back(), c);
            // A lowest of 256 means that no boundary pixel is pending, so the whole image has been
            // visited.
            if (lowest == 256) break;
            const uint32_t entry = heap_[(size_t)--stackTop_[lowest]];
            while (lowest < 256 && stackTop_[lowest] == stackBase_[lowest]) lowest++;
            c = (int)(entry >> 4);
            e = (int)(entry & 15);
            const int L = g_[c];
            if (L == level) continue;
            // Here L is brighter than level, so the open nodes darker than L are closed. With open
            // nodes 90, 60, 20 (top) and L = 70, node 20 is merged into 60, then 60 into a new
            // node 70, which is left on the stack above 90.
            for (;;) {
                const int T = stack.back();
                stack.pop_back();
                if (stack.empty() || nodes_[(size_t)stack.back()].level > L) {
                    // new_node may reallocate nodes_, so nodes are passed around as indexes and no
                    // reference is held across this call.
                    const int P = new_node(L);
                    merge(T, P);
                    stack.push_back(P);
                    break;
                }
                merge(T, stack.back());
                if (nodes_[(size_t)stack.back()].level == L) break;
            }
            level = L;
        }
        // An open node below the top still has a pending pixel at its level, so only one node is
        // left when the boundary is empty: the brightest level, covering the whole image.
        root_ = stack.back();
    }

    // Compares the area of a node with that of its highest ancestor within kDelta levels. A node
    // of area 100 at level 50 whose ancestor at level 52 has area 130 gets a variation of 0.3;
    // with no ancestor that close it is compared with itself and gets 0. The division is sound
    // because build leaves no node without pixels.
    void mark_stable(const BinarizeMvrkParam& p) {
        for (Node& n : nodes_) {
            const Node* q = &n;
            while (q->parent >= 0 && nodes_[(size_t)q->parent].level <= n.level + kDelta) q = &nodes_[(size_t)q->parent];
            const double variation = (double)(q->area - n.area) / (double)n.area;
            const int bw = n.maxX - n.minX + 1, bh = n.maxY - n.minY + 1;
            n.stable = p.minArea <= n.area && n.area <= p.maxArea && variation <= (double)p.maxVariation &&
                       p.minWidth <= bw && bw <= p.maxWidth && p.minHeight <= bh && bh <= p.maxHeight;
        }
    }

    // Paints the selected regions as 0 in the mask.
    void select(int node, const BinarizeMvrkParam& p, BYTE* mask) {
        const Node& n = nodes_[(size_t)node];
        // The search stops at the first stable node on the way down from the root, so stable
        // regions nested inside it are not considered separately, even if it is then rejected for
        // low contrast.
        if (!n.stable) {
            for (int c = n.firstChild; c >= 0; c = nodes_[(size_t)c].nextSibling) select(c, p, mask);
            return;
        }
        // darkest looks at descendants only. A node without children leaves m at 256, which makes
        // span negative, so it is skipped for any minContrast of zero or more.
        int m = 256;
        darkest(node, m);
        const int span = n.level - m;
        if (span <= p.minContrast) return;
        // For level 120, darkest level 40 and a levelRatio of 0.5 the threshold is 80 * 0.5 + 40 =
        // 80: levels 40 to 80 are painted and 81 to 120 stay white.
        const int threshold = imp::trunc_to_int((double)span * (double)p.levelRatio + m);
        paint(node, threshold, mask);
    }

    int root() const { return root_; }

private:
    // A child is strictly darker than its parent, so the recursion here and in select and paint is
    // at most 256 calls deep.
    void darkest(int node, int& m) const {
        const Node& n = nodes_[(size_t)node];
        for (int c = n.firstChild; c >= 0; c = nodes_[(size_t)c].nextSibling) {
            darkest(c, m);
            m = std::min(m, n.level);
        }
    }
    void paint(int node, int threshold, BYTE* mask) const {
        const Node& n = nodes_[(size_t)node];
        if (n.level <= threshold && n.head >= 0) {
            int i = n.head;
            for (;;) {
                mask[i] = 0;
                const int nx = next_[(size_t)i];
                if (nx == i) break;
                i = nx;
            }
        }
        // Children are visited even if this node is above the threshold, since they are darker and
        // may fall below it.
        for (int c = n.firstChild; c >= 0; c = nodes_[(size_t)c].nextSibling) paint(c, threshold, mask);
    }
    bool accessed(int i) const { return (accessed_[(size_t)i >> 3] >> (i & 7)) & 1; }
    void mark(int i) { accessed_[(size_t)i >> 3] |= (BYTE)(1 << (i & 7)); }
    void push(int level, int pixel, int edge) { heap_[(size_t)stackTop_[level]++] = ((uint32_t)pixel << 4) | (uint32_t)edge; }
    int new_node(int level) {
        // The box starts inverted, so the first pixel or merged child sets all four sides.
        nodes_.push_back(Node{level, -1, 0, 99999999, -1, 99999999, -1, -1, -1, -1, -1, false});
        return (int)nodes_.size() - 1;
    }
    void add_pixel(int node, int c) {
        Node& n = nodes_[(size_t)node];
        // The first pixel of a node keeps the link to itself that build gave it, which is the end
        // mark paint looks for. Later pixels are put in front of it.
        if (n.head >= 0) next_[(size_t)c] = n.head;
        n.head = c;
        n.area++;
        const int x = c % w_, y = c / w_;
        n.minX = std::min(n.minX, x);
        n.maxX = std::max(n.maxX, x);
        n.minY = std::min(n.minY, y);
        n.maxY = std::max(n.maxY, y);
    }
    // Adds a closed child to its parent's totals and appends it to the sibling list. The child
    // must be complete, as later changes to it would not reach the parent.
    void merge(int child, int parent) {
        Node& t = nodes_[(size_t)child];
        Node& p = nodes_[(size_t)parent];
        p.area += t.area;
        p.minX = std::min(p.minX, t.minX);
        p.maxX = std::max(p.maxX, t.maxX);
        p.minY = std::min(p.minY, t.minY);
        p.maxY = std::max(p.maxY, t.maxY);
        t.parent = parent;
        if (p.lastChild >= 0)
            nodes_[(size_t)p.lastChild].nextSibling = child;
        else
            p.firstChild = child;
        p.lastChild = child;
    }

    const BYTE* g_;
    int w_, h_;
    std::vector<int> next_;
    std::vector<uint32_t> heap_;
    int stackBase_[257];
    std::vector<int> stackTop_;
    std::vector<BYTE> accessed_;
    std::vector<Node> nodes_;
    int root_ = -1;
};

// 0 success, 2 bad input, 3 out of memory; the pixels become the mask (0 painted, 255 not).
int smartBinarize(BYTE* pixels, int w, int h, const BinarizeMvrkParam& p) {
    if (!pixels || w <= 0 || h <= 0) return 2;
    // A larger pixel index would lose its top bits when push shifts it left by 4.
    if ((int64_t)w * h >= kMaxPixels) return 2;
    try {
        // The result goes to a separate mask and is copied back only at the end, so pixels is
        // unchanged when memory runs out.
        std::vector<BYTE> mask((size_t)w * h, 255);
        {
            ComponentTree tree(pixels, w, h);
            tree.build();
            tree.mark_stable(p);
            tree.select(tree.root(), p, mask.data());
        }
        std::memcpy(pixels, mask.data(), mask.size());
    } catch (const std::bad_alloc&) {
        return 3;
    } catch (const std::length_error&) {
        return 3;
    }
    return 0;
}

void binarize_compound_tvip_mvrk(CImpImage& dst, const CImpImage& src, const BinarizeMvrkParam& p) {
    if (src.bpp() != 8) throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: bpp !=8 ", "binarize_compound_tvip_mvrk");
    // smartBinarize reads the pixels as one block of w * h bytes, so rows must have no padding.
    if (src.width != src.xbyte)
        throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: xsize != xbyte", "binarize_compound_tvip_mvrk");
    CImpImage work = binimpl::deep_copy(src);
    const int retc = smartBinarize(work.img, work.width, work.height, p);
    if (retc != 0)
        throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: smartBinarize() error; retc = %d",
                            "binarize_compound_tvip_mvrk", retc);
    // Painted (mask <= 128) is black.
    CImpImage out = binimpl::blank_like(work, 1);
    std::vector<BYTE> flags((size_t)work.width);
    for (LONG y = 0; y < work.height; y++) {
        const BYTE* m = work.lp(y);
        for (LONG x = 0; x < work.width; x++) flags[(size_t)x] = m[x] <= 128;
        binimpl::pack_bits(flags.data(), work.width, out.lp(y));
    }
    dst.Set(out);
}

}  // namespace

namespace CImpBinarize {

const BinarizeMvrkParam* BinarizeMvrkDefaultParam() { return &kMvrkDefault; }

void BinarizeMvrk(CImpImage& dst, const CImpImage& src, const BinarizeMvrkParam* param) {
    if (!src.img) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: src.img == NULL", "BinarizeMvrk");
    if (src.bpp() == 1) {
        dst.Set(binimpl::deep_copy(src));
        return;
    }
    if (src.bpp() != 8) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: src.bpp() != 8", "BinarizeMvrk");
    // Coordinates and boundary entries are bounded; larger images are refused, not wrapped.
    if (src.xbyte > kMaxSide || src.height > kMaxSide || (int64_t)src.xbyte * src.height >= kMaxPixels)
        throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: image too large", "BinarizeMvrk");
    CImpImage work = binimpl::deep_copy(src);
    // The padding bytes become real pixels of the widened image. Repeating the last pixel of the
    // row gives them a defined grey value and adds no new edge within the row.
    for (LONG y = 0; y < work.height; y++) {
        BYTE* row = work.lp(y);
        for (LONG x = work.width; x < work.xbyte; x++) row[x] = row[work.width - 1];
    }
    work.width = work.xbyte;
    CImpImage out;
    binarize_compound_tvip_mvrk(out, work, param ? *param : kMvrkDefault);
    // Only the width is set back, which hides the added columns on the right.
    out.width = src.width;
    dst.Set(out);
}

}  // namespace CImpBinarize
