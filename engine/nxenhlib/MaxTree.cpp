/*
 * Builds a tree of the bright regions of an 8-bit image and uses it to flatten those with too few
 * pixels. buildMaxTree queues one darkest pixel and calls floodLevel, which enters brighter
 * regions by recursion and records a node, with pixel count and parent, once a region is
 * exhausted. The filters then work out output levels from parents to children and write them to
 * the pixels. They look nodes up by pixel value, so the image must not change after the build.
 */
#include "MaxTree.h"

#include <cstdlib>
#include <cstring>

MaxTreeImage* newMaxTreeImage(std::uint64_t width, std::uint64_t height) {
    auto* im = static_cast<MaxTreeImage*>(std::malloc(sizeof(MaxTreeImage)));
    if (!im) return nullptr;
    im->width = width;
    im->height = height;
    // At least one byte is requested, since malloc(0) may return null and would look like a
    // failure.
    im->data = static_cast<unsigned char*>(std::malloc(width * height > 0 ? width * height : 1));
    if (!im->data) {
        std::free(im);
        return nullptr;
    }
    return im;
}

void freeMaxTreeImage(MaxTreeImage* image) {
    if (!image) return;
    std::free(image->data);
    std::free(image);
}

// The 256 queues share one array, cut up by the histogram: counts 2 and 3 for levels 0 and 1 start
// level 1 at 2 and level 2 at 5. Each pixel may be queued only once, or a queue runs into the
// next. Level 0 starts the array, so its slot is the pointer to free.
LevelQueue* newLevelQueues(std::uint64_t count, const std::uint64_t* histogram) {
    auto* q = static_cast<LevelQueue*>(std::calloc(256, sizeof(LevelQueue)));
    if (!q) return nullptr;
    auto* shared = static_cast<std::uint64_t*>(std::malloc((count > 0 ? count : 1) * sizeof(std::uint64_t)));
    if (!shared) {
        std::free(q);
        return nullptr;
    }
    std::uint64_t start = 0;
    for (int h = 0; h < 256; ++h) {
        q[h].slot = shared + start;
        start += histogram[h];
    }
    return q;
}

void freeLevelQueues(LevelQueue* queues) {
    if (!queues) return;
    std::free(queues[0].slot);
    std::free(queues);
}

// For width 4 and count 12, pixel 3 gets 2 and 7: p + 1 would be in the next row, and there is no
// row above.
int neighbours4(std::uint64_t width, std::uint64_t count, std::uint64_t p, std::uint64_t out[4]) {
    int n = 0;
    const std::uint64_t x = p % width;
    if (x + 1 < width) out[n++] = p + 1;
    if (p >= width) out[n++] = p - width;
    if (x > 0) out[n++] = p - 1;
    if (p + width < count) out[n++] = p + width;
    return n;
}

void freeMaxTree(MaxTree* tree) {
    if (!tree) return;
    std::free(tree->status);
    std::free(tree->levelStart);
    std::free(tree->nodeCount);
    std::free(tree->nodes);
    std::free(tree);
}

// status is -1 for an unseen pixel, -2 for a queued one, otherwise the node's index within its
// level. area brings in the pixels of brighter regions already flooded and leaves with the total.
// Returns the next open level below h, or -1 for the root. Calls nest only towards higher levels,
// so at most 256 deep.
int floodLevel(MaxTree* tree, LevelQueue* queues, unsigned char open[256], const MaxTreeImage& image, int h,
               unsigned long& area) {
    const std::uint64_t count = image.width * image.height;
    unsigned long c = area;
    LevelQueue& q = queues[h];
    std::uint64_t nb[4];
    while (q.read != q.write) {
        const std::uint64_t p = q.slot[q.read++];
        tree->status[p] = static_cast<std::int64_t>(tree->nodeCount[h]);
        ++c;
        const int n = neighbours4(image.width, count, p, nb);
        for (int k = 0; k < n; ++k) {
            const std::uint64_t r = nb[k];
            if (tree->status[r] != -1) continue;
            const int v = image.data[r];
            LevelQueue& qr = queues[v];
            qr.slot[qr.write++] = r;
            tree->status[r] = -2;
            open[v] = 1;
            if (v > image.data[p]) {
                unsigned long child = 0;
                int m = v;
                // Levels between v and h may have opened meanwhile. If a 50 next to a 10 also
                // borders a 30, flooding 50 returns 30, which is flooded with the count so far in
                // child and returns 10.
                do {
                    m = floodLevel(tree, queues, open, image, m, child);
                } while (m > h);
                c += child;
            }
        }
    }
    tree->nodeCount[h] += 1;
    int m = h - 1;
    while (m >= 0 && !open[m]) --m;
    MaxTreeNode* node;
    if (m >= 0) {
        node = &tree->nodes[tree->levelStart[h] + tree->nodeCount[h] - 1];
        // The node at level m is still being flooded, so the current count is the index it gets
        // when it closes.
        node->parent = static_cast<std::int64_t>(tree->levelStart[m] + tree->nodeCount[m]);
    } else {
        node = &tree->nodes[tree->levelStart[h]];
        node->parent = static_cast<std::int64_t>(tree->levelStart[h]);
    }
    node->area = c;
    node->level = static_cast<std::uint8_t>(h);
    open[h] = 0;
    area = c;
    return m;
}

MaxTree* buildMaxTree(const MaxTreeImage& image) {
    const std::uint64_t count = image.width * image.height;
    if (count == 0) return nullptr;
    auto* t = static_cast<MaxTree*>(std::calloc(1, sizeof(MaxTree)));
    if (!t) return nullptr;
    t->status = static_cast<std::int64_t*>(std::malloc(count * sizeof(std::int64_t)));
    t->levelStart = static_cast<std::uint64_t*>(std::calloc(256, sizeof(std::uint64_t)));
    t->nodeCount = static_cast<std::uint64_t*>(std::calloc(256, sizeof(std::uint64_t)));
    t->nodes = static_cast<MaxTreeNode*>(std::calloc(count, sizeof(MaxTreeNode)));
    if (!t->status || !t->levelStart || !t->nodeCount || !t->nodes) {
        freeMaxTree(t);
        return nullptr;
    }
    for (std::uint64_t i = 0; i < count; ++i) t->status[i] = -1;
    std::uint64_t hist[256] = {};
    for (std::uint64_t i = 0; i < count; ++i) ++hist[image.data[i]];
    for (int h = 1; h < 256; ++h) t->levelStart[h] = t->levelStart[h - 1] + hist[h - 1];
    LevelQueue* q = newLevelQueues(count, hist);
    if (!q) {
        freeMaxTree(t);
        return nullptr;
    }
    unsigned char open[256] = {};
    int m = 0;
    while (hist[m] == 0) ++m;
    // At the darkest level the whole image is one connected region, so any pixel of that level
    // reaches all others.
    std::uint64_t seed = 0;
    while (image.data[seed] != m) ++seed;
    t->status[seed] = -2;
    open[m] = 1;
    q[m].slot[q[m].write++] = seed;
    unsigned long area = 0;
    floodLevel(t, q, open, image, m, area);
    freeLevelQueues(q);
    return t;
}

namespace {

MaxTreeNode& nodeOf(MaxTree* t, const MaxTreeImage& im, std::uint64_t p) {
    return t->nodes[t->levelStart[im.data[p]] + static_cast<std::uint64_t>(t->status[p])];
}

template <typename Rule>
std::uint64_t filterArea(MaxTree* t, const MaxTreeImage& image, MaxTreeImage& out, Rule rule) {
    // Parents lie at lower levels, so going upwards handles them before their children.
    for (int h = 0; h < 256; ++h)
        for (std::uint64_t k = 0; k < t->nodeCount[h]; ++k) {
            const std::uint64_t i = t->levelStart[h] + k;
            MaxTreeNode& n = t->nodes[i];
            if (n.parent == static_cast<std::int64_t>(i)) continue;  // the root
            rule(n, t->nodes[n.parent]);
        }
    const std::uint64_t count = image.width * image.height;
    for (std::uint64_t p = 0; p < count; ++p) out.data[p] = nodeOf(t, image, p).outLevel;
    return count;
}

}  // namespace

std::uint64_t filterAreaDirect(MaxTree* tree, const MaxTreeImage& image, MaxTreeImage& out, unsigned long lambda) {
    return filterArea(tree, image, out, [lambda](MaxTreeNode& n, const MaxTreeNode& parent) {
        // A node's area includes the brighter regions inside it, so when it falls below lambda its
        // descendants do too.
        n.outLevel = n.area < lambda ? parent.outLevel : n.level;
    });
}

std::uint64_t filterAreaSubtractive(MaxTree* tree, const MaxTreeImage& image, MaxTreeImage& out,
                                    unsigned long lambda) {
    return filterArea(tree, image, out, [lambda](MaxTreeNode& n, const MaxTreeNode& parent) {
        // Keeps the node's step above its parent: level 50 on a parent moved from 30 to 20 becomes
        // 40.
        n.outLevel = n.area < lambda ? parent.outLevel
                                     : static_cast<std::uint8_t>(parent.outLevel + n.level - parent.level);
    });
}

void initMaxTreeAreaParams(MaxTreeAreaParams& params) {
    params.unused0 = 0;
    params.area = 0.0;
    params.unused1 = 3;
}

void resetMaxTreeAreaParams(MaxTreeAreaParams& params) { initMaxTreeAreaParams(params); }

int maxTreeAreaOpen(const MaxTreeAreaParams& params, GIMG<unsigned char>& image) {
    const int w = image.roiWidth, h = image.roiHeight;
    if (w <= 0 || h <= 0) return 0;
    MaxTreeImage* in = newMaxTreeImage(w, h);
    MaxTreeImage* out = newMaxTreeImage(w, h);
    if (!in || !out) {
        freeMaxTreeImage(in);
        freeMaxTreeImage(out);
        return 7;
    }
    // The tree numbers pixels without row padding, so rows are packed here and unpacked after
    // filtering.
    for (int y = 0; y < h; ++y) std::memcpy(in->data + static_cast<std::uint64_t>(y) * w, image.data + y * image.step, w);
    MaxTree* t = buildMaxTree(*in);
    if (!t) {
        freeMaxTreeImage(in);
        freeMaxTreeImage(out);
        return 7;
    }
    // The fraction is dropped: an area of 9.9 works as 9.
    filterAreaDirect(t, *in, *out, static_cast<unsigned long>(params.area));
    for (int y = 0; y < h; ++y) std::memcpy(image.data + y * image.step, out->data + static_cast<std::uint64_t>(y) * w, w);
    freeMaxTree(t);
    freeMaxTreeImage(in);
    freeMaxTreeImage(out);
    return 0;
}
