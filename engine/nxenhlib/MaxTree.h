#pragma once
// Area opening of an 8-bit grey image through a max-tree: the tree of the connected components
// (4-connectivity) of all upper level sets, built by hierarchical-queue flooding, each node with
// its area. Components smaller than the area threshold take their parent's level, larger ones
// are kept exactly. Plain records with explicit allocation and integer result codes.
#include <cstdint>

#include "img.h"

struct MaxTreeImage {
    std::uint64_t width;
    std::uint64_t height;
    unsigned char* data;  // width * height bytes, rows packed
};

struct MaxTreeNode {
    std::int64_t parent;  // node index; the root is its own parent
    std::uint64_t area;   // pixels of the component, sub-components included
    std::uint8_t level;
    std::uint8_t outLevel;  // level after filtering
};

struct MaxTree {
    std::int64_t* status;         // -1 unreached, -2 queued, >= 0 node number within its level
    std::uint64_t* levelStart;    // 256 entries: pixels with a value below h
    std::uint64_t* nodeCount;     // 256 entries: nodes completed per level
    MaxTreeNode* nodes;           // width * height records
};

struct LevelQueue {
    std::uint64_t* slot;  // this level's slice of the shared index array
    std::uint64_t read;
    std::uint64_t write;
};

struct MaxTreeAreaParams {
    int unused0;
    double area;  // threshold; truncated to an unsigned integer
    int unused1;
    ~MaxTreeAreaParams() {}
};

MaxTreeImage* newMaxTreeImage(std::uint64_t width, std::uint64_t height);
void freeMaxTreeImage(MaxTreeImage* image);
// The 256 queues for `count` pixels; slices sized by the histogram. Null on failure.
LevelQueue* newLevelQueues(std::uint64_t count, const std::uint64_t* histogram);
void freeLevelQueues(LevelQueue* queues);
// Existing 4-neighbours of p in the order right, up, left, down; returns how many.
int neighbours4(std::uint64_t width, std::uint64_t count, std::uint64_t p, std::uint64_t out[4]);
MaxTree* buildMaxTree(const MaxTreeImage& image);
void freeMaxTree(MaxTree* tree);
// Floods level h; returns the parent node's level, or -1 for the root.
int floodLevel(MaxTree* tree, LevelQueue* queues, unsigned char open[256], const MaxTreeImage& image, int h,
               unsigned long& area);
// Output levels by the direct (removed nodes take the parent's level) or subtractive (kept steps
// ride on the lowered parent) rule, written into `out`; return the pixels written.
std::uint64_t filterAreaDirect(MaxTree* tree, const MaxTreeImage& image, MaxTreeImage& out, unsigned long lambda);
std::uint64_t filterAreaSubtractive(MaxTree* tree, const MaxTreeImage& image, MaxTreeImage& out,
                                    unsigned long lambda);
void initMaxTreeAreaParams(MaxTreeAreaParams& params);
void resetMaxTreeAreaParams(MaxTreeAreaParams& params);
// In place over the image's region. 0, or 7 when an allocation fails. The root level comes out
// as 0 (callers that need the minimum kept subtract it first).
int maxTreeAreaOpen(const MaxTreeAreaParams& params, GIMG<unsigned char>& image);
