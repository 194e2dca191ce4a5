#include "ParamHistory.h"

#include "MyImageData.h"

void nxDeleteGroups(NxGroupMap& groups) {
    qDeleteAll(groups);
    groups.clear();
}

ParamHistory::ParamHistory(NxImageData* imageData, void* window) : m_imageData(imageData), m_window(window) {}

ParamHistory::~ParamHistory() { clearAll(); }

int ParamHistory::status() const { return (m_undo.size() > 1 ? 1 : 0) | (!m_redo.isEmpty() ? 2 : 0); }

void ParamHistory::add(NxGroupMap groups) {
    clearRedo();
    if (m_undo.size() >= m_capacity) {
        nxDeleteGroups(m_undo.first());
        m_undo.removeFirst();
    }
    m_undo.append(groups);
}

namespace {

void restore(NxImageData* data, const NxGroupMap& groups) {
    auto* my = static_cast<MyImageData*>(data);
    if (my->m_module_p) my->m_module_p->updateUIGroups(groups);
    if (my->m_mainWindow_p) my->doFilter(my->m_mainWindow_p->currentFilterFileInfo());
}

}  // namespace

int ParamHistory::undo() {
    if (m_undo.size() < 2) return 0;
    m_redo.append(m_undo.takeLast());
    restore(m_imageData, m_undo.last());
    return 1;
}

int ParamHistory::redo() {
    if (m_redo.isEmpty()) return 0;
    m_undo.append(m_redo.takeLast());
    restore(m_imageData, m_undo.last());
    return 1;
}

void ParamHistory::clearUndo() {
    for (auto& g : m_undo) nxDeleteGroups(g);
    m_undo.clear();
}

void ParamHistory::clearRedo() {
    while (!m_redo.isEmpty()) {
        NxGroupMap g = m_redo.takeLast();
        nxDeleteGroups(g);
    }
}

void ParamHistory::clearAll() {
    clearUndo();
    clearRedo();
}
