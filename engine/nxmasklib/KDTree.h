#pragma once
// Spatial KD-tree over a matting window: cuts the unknown region at the centroid of its
// unknown pixels into leaves small enough for the closed-form solver and solves them one by
// one, each solved leaf becoming a constraint for the later ones.
#include "img.h"

class CFMatt;

struct KDTreeNode {
    unsigned char* colourPlanes[3] = {nullptr, nullptr, nullptr};
    unsigned char* fourChannelPlane = nullptr;
    unsigned char* maskPlane = nullptr;
    unsigned char* alphaPlane = nullptr;
    int medX = -1, medY = -1, axis = -1;
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    KDTreeNode* left = nullptr;
    KDTreeNode* right = nullptr;
    int isLeaf = 0;
};

class KDTree {
public:
    KDTree(unsigned char* maskPlane, int maskStep, unsigned char* const colourPlanes[3], int colourStep,
           unsigned char* alphaPlane, int alphaStep, unsigned char* fourChannelPlane, int fourChannelStep,
           int width, int height, CFMatt* solver);
    // Does not delete the nodes: releaseTree does.
    ~KDTree() = default;

    KDTreeNode* constructTree(KDTreeNode* node);
    void getMedianPt(int x0, int x1, int y0, int y1, int& medX, int& medY, int& axis) const;
    int checkTermination(const KDTreeNode* child) const;
    void checkMemoryUsage(const KDTreeNode* node) const;
    void solveLeaves(KDTreeNode* node, int pass);
    // Foreground colours of each leaf window into the four-channel plane.
    void recoverForegroundLeaves(KDTreeNode* node, int pass);
    static void releaseTree(KDTreeNode* node);

    unsigned char* maskPlane;
    int maskStep;
    unsigned char* colourPlanes[3];
    int colourStep;
    unsigned char* alphaPlane;
    int alphaStep;
    unsigned char* fourChannelPlane;
    int fourChannelStep;
    int width, height;
    KDTreeNode* root;
    CFMatt* solver;
    int leafCount = 0;

private:
    void placeNode(KDTreeNode* n, int x0, int x1, int y0, int y1) const;
    bool processable(const KDTreeNode* n, int pass) const;
};

// Closed-form solve of one window in place; -5 when fewer than 3 pixels are to be computed.
int solveLeaf(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha);

// Owns a tree's nodes for the solvers: releases them however the scope is left.
struct KDTreeNodesGuard {
    KDTreeNode* root;
    ~KDTreeNodesGuard() { KDTree::releaseTree(root); }
};
