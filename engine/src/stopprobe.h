#pragma once
// Some kernels (the mask generators) answer a stop request from the progress callback by
// returning early, without telling their caller. A probe stands in for the caller's progress
// record while such a kernel runs: it hands the kernel a guard over a copy of the record whose
// callback forwards every report to the caller's and notes whether a step was answered with 0.
#include <optional>

#include "nxlibutils.h"

namespace nx {

class CStopProbe {
public:
    explicit CStopProbe(NXProgress* caller_p) : m_caller(caller_p) {
        if (m_caller) {
            m_proxy = *m_caller;
            if (m_caller->callback && m_caller->context) {
                m_proxy.callback = &CStopProbe::forward;
                m_proxy.context = this;
            } else {
                m_proxy.callback = nullptr;  // the caller's guard would make no calls either
            }
        }
        m_guard.emplace(m_caller ? &m_proxy : nullptr);
    }
    ~CStopProbe() {
        m_guard.reset();  // moves the copy's position to the guard's end
        syncBack();
    }
    CStopProbe(const CStopProbe&) = delete;
    CStopProbe& operator=(const CStopProbe&) = delete;

    CProgMsg* guard() { return &*m_guard; }
    bool stopped() const { return m_stopped; }

private:
    void syncBack() {
        if (!m_caller) return;
        m_caller->current = m_proxy.current;
        m_caller->total = m_proxy.total;
    }

    static int forward(int current, int total, void* context) {
        auto* self = static_cast<CStopProbe*>(context);
        self->syncBack();  // a callback that reads its own record sees the current position
        const int rc = self->m_caller->callback(current, total, self->m_caller->context);
        // The set-up call reports current + 1 and its answer is ignored; steps report current.
        if (rc == 0 && current == self->m_proxy.current) self->m_stopped = true;
        return rc;
    }

    NXProgress* m_caller;
    NXProgress m_proxy{};
    std::optional<CProgMsg> m_guard;
    bool m_stopped = false;
};

}  // namespace nx
