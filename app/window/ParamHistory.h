#pragma once
// Undo and redo over the current filter's parameter values: deep copies of the module's groups,
// oldest first; the newest entry is the state shown.
#include <QMap>
#include <QString>
#include <QVector>

#include "NXFilterParams.h"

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
    QVector<NxGroupMap> m_undo;
    QVector<NxGroupMap> m_redo;
    int m_capacity = 1000;
    NxImageData* m_imageData;
    void* m_window;
};
