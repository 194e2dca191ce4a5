#include "nxlibutils.h"

#include <algorithm>

#include "nxp/system.h"

namespace {
// Positions are the caller's ints: sums near INT_MAX saturate instead of wrapping round.
int satInt(double v) {
    if (!(v == v)) return 0;
    return v >= 2147483647.0 ? 2147483647 : (v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(v));
}
int satAdd(int a, long long b) { return satInt(static_cast<double>(a) + static_cast<double>(b)); }
}  // namespace

CProgMsg::CProgMsg(NXProgress* prog_p) : m_prog(prog_p) {
    if (!m_prog) return;
    m_start = m_prog->current;
    m_end = satAdd(m_prog->current, m_prog->portion);
    if (m_prog->total < m_end) m_prog->total = m_end;
}

CProgMsg::~CProgMsg() {
    if (m_prog) m_prog->current = m_end;
}

bool CProgMsg::active() const { return m_prog && m_prog->callback && m_prog->context; }

int CProgMsg::report() { return m_prog->callback(m_prog->current, m_prog->total, m_prog->context); }

int CProgMsg::set(int n, float fraction) {
    if (!active()) return 0;
    m_start = m_prog->current;
    m_end = satAdd(m_prog->current, satInt(static_cast<float>(m_prog->portion) * fraction));
    m_end = std::min(m_end, m_prog->total);
    // No steps to share the range among: one unit per step, as for an empty range.
    m_step =
        n > 0
            ? satInt(static_cast<float>(static_cast<double>(m_end) - m_start) / static_cast<float>(n) + 0.3f)
            : 1;
    if (m_step <= 0) m_step = 1;
    try {
        m_prog->callback(satAdd(m_prog->current, 1), m_prog->total, m_prog->context);
    } catch (...) {
        throw "CProgMsg - set ";
    }
    return m_step;
}

int CProgMsg::proggress() {
    if (!active()) return 1;
    m_prog->current = std::min(satAdd(m_prog->current, m_step), m_end);
    try {
        return report();
    } catch (...) {
        throw "CProgMsg - proggress ";
    }
}

int CProgMsg::done() {
    if (!active()) return 1;
    m_prog->current = m_end;
    try {
        return report();
    } catch (...) {
        throw "CProgMsg - done ";
    }
}

void CProgMsg::beginSubSteps(int n) {
    if (!m_prog) return;
    m_savedPos = m_prog->current;
    m_savedStep = m_step;
    m_step = n > 0 ? m_step / n : m_step;
    if (m_step < 1) m_step = 1;
}

void CProgMsg::endSubSteps() {
    if (!m_prog) return;
    m_prog->current = satAdd(m_savedPos, m_savedStep);
    m_step = m_savedStep;
}

namespace {
NXProgressCallback progressCallback = nullptr;
void* progressContext = nullptr;
int progressTotal = 0;
int progressCurrent = 0;
int progressStep = 0;
}  // namespace

int progressSetup(NXProgressCallback cb, void* context, int total, int step) {
    progressCallback = cb;
    progressContext = context;
    progressTotal = total;
    progressStep = step;
    progressCurrent = 0;
    return 1;
}

int progressSetRange(int total, int step) {
    const int before = progressCurrent;
    progressTotal = total;
    progressStep = step;
    return before;
}

int progressKick() {
    if (!progressCallback || !progressContext) return 1;
    int rc = 1;
    bool failed = false;
#pragma omp critical
    {
        int p = progressCurrent + progressStep;
        // An open-ended solver keeps moving between half and full instead of stopping at the end.
        if (p >= progressTotal) p = progressTotal / 2;
        progressCurrent = p;
        // Nothing may leave the critical section by an exception (the runtime would end the
        // process): the failure is raised after it, for the operation's own handler.
        try {
            rc = progressCallback(p, progressTotal, progressContext);
        } catch (...) {
            failed = true;
        }
    }
    if (failed) throw "progressKick - the progress callback failed";
    return rc;
}

int progressReset() {
    progressCallback = nullptr;
    progressContext = nullptr;
    progressTotal = progressCurrent = progressStep = 0;
    return 1;
}

int progressPosition() { return progressCurrent; }

namespace {
double clampedBudgetBytes(long long memBytes) {
    // 64-bit throughout: the product of a large budget overflows int.
    double m = static_cast<double>(memBytes) - 3e8;
    return std::clamp(m, 5e8, 2.9e9);
}
}  // namespace

int memPixelBudgetFor(long long memBytes) {
    return static_cast<int>(clampedBudgetBytes(memBytes) / 1250.0);
}

int memPixelBudget() { return memPixelBudgetFor(nxpPhysicalMemory()); }

int memByteBudget(double* a_p, double* b_p) {
    const double m = clampedBudgetBytes(nxpPhysicalMemory());
    if (a_p) *a_p = m;
    if (b_p) *b_p = m;
    return 1;
}
