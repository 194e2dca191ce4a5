#include "NxLiveValues.h"

#include "NXFilterModuleInterace.h"
#include "NXFiltersAndEffectsModule.h"

namespace {

bool sameValue(const NXFilterParamDetails& a, const NXFilterParamDetails& b) {
    return a.minValue == b.minValue && a.maxValue == b.maxValue && a.currentValue == b.currentValue &&
           a.currentChoice == b.currentChoice;
}

}  // namespace

NxLiveValues::NxLiveValues(NXFilterModuleInterace* module) : m_module(module) {
    if (!m_module) return;
    m_groups = m_module->uiGroupsSnapshot();
    m_points = dynamic_cast<NXFiltersAndEffectsModule*>(m_module);
    if (m_points) m_centre = m_points->centreState();
}

NxLiveValues::~NxLiveValues() { qDeleteAll(m_groups); }

void NxLiveValues::restore() {
    if (!m_module) return;
    // Sliders and lists through the module, which shows them in the panel.
    m_module->updateUIGroups(m_groups);
    // Colours and centres have no such path back; their records are put back as they were.
    const QMap<QString, NXFilterParamGroup*> live = m_module->uiGroups();
    for (auto g = m_groups.constBegin(); g != m_groups.constEnd(); ++g) {
        NXFilterParamGroup* target = live.value(g.key(), nullptr);
        if (!g.value() || !target) continue;
        for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p) {
            if (nxIsSlider(p.value()) || nxIsList(p.value())) continue;
            auto at = target->params.find(p.key());
            if (at == target->params.end() || sameValue(*at, p.value())) continue;
            at->minValue = p.value().minValue;
            at->maxValue = p.value().maxValue;
            at->currentValue = p.value().currentValue;
            at->currentChoice = p.value().currentChoice;
        }
    }
    // The points as they were, an unplaced centre too: a thumbnail's points would otherwise
    // stay recorded, and its button would name a point no run reads.
    if (m_points) m_points->restoreCentreState(m_centre);
}
