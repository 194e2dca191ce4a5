/*
 * Keeps parameter states on two stacks and puts them back into the filter's module. add() pushes a
 * state on the undo stack and empties the redo stack; undo() and redo() move the newest entry
 * across and show whatever then tops the undo stack. Each entry owns its groups, and a move hands
 * that ownership over, so they are freed only when an entry is dropped or cleared.
 */
#include "ParamHistory.h"

#include "MyImageData.h"

void nxDeleteGroups(NxGroupMap& groups) {
    qDeleteAll(groups);
    // qDeleteAll leaves the deleted pointers in the map; clearing it makes a second call harmless.
    groups.clear();
}

ParamHistory::ParamHistory(NxImageData* imageData, void* window) : m_imageData(imageData), m_window(window) {}

ParamHistory::~ParamHistory() { clearAll(); }

// Undo needs two entries because the newest is the state shown. Three adds and one undo give 1 | 2
// = 3.
int ParamHistory::status() const { return (m_undo.size() > 1 ? 1 : 0) | (!m_redo.isEmpty() ? 2 : 0); }

void ParamHistory::add(NxGroupMap groups) {
    clearRedo();
    if (m_undo.size() >= m_capacity) {
        release(m_undo.first());
        m_undo.removeFirst();
    }
    Entry entry;
    entry.groups = groups;
    auto* my = static_cast<MyImageData*>(m_imageData);
    if (auto* module = dynamic_cast<NXFiltersAndEffectsModule*>(my ? my->m_module_p : nullptr)) {
        entry.hasCentre = true;
        entry.centre = module->centreState();
    }
    m_undo.append(entry);
}

void ParamHistory::restore(const Entry& entry) {
    auto* my = static_cast<MyImageData*>(m_imageData);
    if (my->m_module_p) my->m_module_p->updateUIGroups(entry.groups);
    auto* module = dynamic_cast<NXFiltersAndEffectsModule*>(my->m_module_p);
    if (module && entry.hasCentre) module->restoreCentreState(entry.centre);
    if (my->m_mainWindow_p) my->doFilter(my->m_mainWindow_p->currentFilterFileInfo());
}

int ParamHistory::undo() {
    if (m_undo.size() < 2) return 0;
    m_redo.append(m_undo.takeLast());
    restore(m_undo.last());
    return 1;
}

int ParamHistory::redo() {
    if (m_redo.isEmpty()) return 0;
    m_undo.append(m_redo.takeLast());
    restore(m_undo.last());
    return 1;
}

void ParamHistory::clearUndo() {
    for (Entry& e : m_undo) release(e);
    m_undo.clear();
}

void ParamHistory::clearRedo() {
    while (!m_redo.isEmpty()) {
        Entry e = m_redo.takeLast();
        release(e);
    }
}

void ParamHistory::clearAll() {
    clearUndo();
    clearRedo();
}
