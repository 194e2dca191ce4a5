#pragma once
// Progress reporting: CProgMsg over the caller's NXProgress, and the engine-global progress
// channel of the mask code. Also the mask code's memory budget.
#include "nxtypes.h"

class CProgMsg {
public:
    explicit CProgMsg(NXProgress* prog_p);
    ~CProgMsg();
    CProgMsg(const CProgMsg&) = delete;
    CProgMsg& operator=(const CProgMsg&) = delete;

    // Starts a sub-range of n steps covering `fraction` of the portion; returns the step.
    int set(int n, float fraction);
    // Advances one step and reports; 0 means stop.
    int proggress();
    // Moves to the end of the sub-range and reports; 0 means stop.
    int done();
    // Splits the next step into n smaller ones; endSubSteps lands exactly one step further.
    void beginSubSteps(int n);
    void endSubSteps();

    int end() const { return m_end; }
    int step() const { return m_step; }

private:
    bool active() const;
    int report();

    NXProgress* m_prog;
    int m_start = 0;
    int m_end = 0;
    int m_step = 1;
    int m_savedPos = 0;
    int m_savedStep = 0;
};

// Engine-global progress channel (mask computations).
int progressSetup(NXProgressCallback cb, void* context, int total, int step);
int progressSetRange(int total, int step);
int progressKick();
int progressReset();
// For tests and the solvers: current position.
int progressPosition();

// Pixels the mask code may work on at once, from the machine's memory size.
int memPixelBudget();
// Same budget for an explicit memory size in bytes (0 when unknown).
int memPixelBudgetFor(long long memBytes);
int memByteBudget(double* a_p, double* b_p);
