#include "NxLiveValues.h"

#include "NXEffect.h"
#include "NXFilterModuleInterace.h"
#include "NXFilterUI.h"
#include "NXFiltersAndEffectsModule.h"

namespace {

// The recent points a filter reads (a dual focus reads the last two).
const int kRecentPoints = 2;

bool sameValue(const NXFilterParamDetails& a, const NXFilterParamDetails& b) {
    return a.minValue == b.minValue && a.maxValue == b.maxValue && a.currentValue == b.currentValue &&
           a.currentChoice == b.currentChoice;
}

}  // namespace

NxLiveValues::NxLiveValues(NXFilterModuleInterace* module) : m_module(module) {
    if (!m_module) return;
    m_groups = m_module->uiGroupsSnapshot();
    m_points = dynamic_cast<NXFiltersAndEffectsModule*>(m_module);
    if (!m_points || !m_points->scriptObject()) {
        m_points = nullptr;
        return;
    }
    m_centerX = m_points->centerPointX();
    m_centerY = m_points->centerPointY();
    NXEffect* nx = m_points->scriptObject();
    for (int i = 0; i < kRecentPoints; ++i)
        m_recent.append({nx->previousCenterPtX(i), nx->previousCenterPtY(i)});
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
    restorePoints();
}

void NxLiveValues::restorePoints() {
    if (!m_points) return;
    NXEffect* nx = m_points->scriptObject();
    bool changed = m_points->centerPointX() != m_centerX || m_points->centerPointY() != m_centerY;
    for (int i = 0; i < m_recent.size() && !changed; ++i)
        changed =
            nx->previousCenterPtX(i) != m_recent[i].first || nx->previousCenterPtY(i) != m_recent[i].second;
    if (!changed) return;
    // The points are kept in percent of the input; record again, older first, pixels that give
    // back those percentages.
    const QVector<NXPImage*> inputs = m_points->inputImages();
    if (!inputs.isEmpty() && inputs.first()) {
        const qint64 w = inputs.first()->origImInfo.width, h = inputs.first()->origImInfo.height;
        for (int i = m_recent.size() - 1; i >= 0; --i)
            nx->recordCenterPoint(static_cast<int>((m_recent[i].first * w + 99) / 100),
                                  static_cast<int>((m_recent[i].second * h + 99) / 100));
    }
    m_points->setCenterPoint(m_centerX, m_centerY);
    if (!m_points->filterUI()) return;
    for (auto g = m_groups.constBegin(); g != m_groups.constEnd(); ++g) {
        if (!g.value()) continue;
        for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p)
            if (p.value().type == QLatin1String("centerselect"))
                m_points->filterUI()->updateWidget(g.key(), p.key(), p.value().type, 0.0);
    }
}
