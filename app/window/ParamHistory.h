#pragma once
// Undo and redo over the current filter's parameter values: deep copies of the module's groups,
// oldest first; the newest entry is the state shown.
#include <QMap>
#include <QString>
#include <QVector>

#include "NXFilterParams.h"
#include "NXFiltersAndEffectsModule.h"

class NxImageData;

typedef QMap<QString, NXFilterParamGroup*> NxGroupMap;

void nxDeleteGroups(NxGroupMap& groups);

class ParamHistory {
public:
    ParamHistory(NxImageData* imageData, void* window);
    ~ParamHistory();
    ParamHistory(const ParamHistory&) = delete;
    ParamHistory& operator=(const ParamHistory&) = delete;

    int status() const;
    // At capacity the oldest entry is dropped so the newest states are always kept.
    void add(NxGroupMap groups);
    int undo();
    int redo();
    void clearUndo();
    void clearRedo();
    void clearAll();

    int undoCount() const { return m_undo.size(); }
    int capacity() const { return m_capacity; }

private:
    // The values, and where the program's own module had its centre: a placed point is a
    // change of its own, which the groups' records alone cannot put back.
    struct Entry {
        NxGroupMap groups;
        bool hasCentre = false;
        NxCentreState centre;
    };
    void restore(const Entry& entry);
    static void release(Entry& entry) { nxDeleteGroups(entry.groups); }

    QVector<Entry> m_undo;
    QVector<Entry> m_redo;
    int m_capacity = 1000;
    NxImageData* m_imageData;
    void* m_window;
};
