#pragma once
// The values the current filter runs with, kept while preset thumbnails are rendered: each
// thumbnail puts its preset into the filter, and the user's own values, placed points and the
// panel showing them must come back afterwards.

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include "NXFilterParams.h"

class NXFilterModuleInterace;
class NXFiltersAndEffectsModule;

class NxLiveValues {
public:
    explicit NxLiveValues(NXFilterModuleInterace* module);
    ~NxLiveValues();
    NxLiveValues(const NxLiveValues&) = delete;
    NxLiveValues& operator=(const NxLiveValues&) = delete;

    // Puts every kept value back where a preset changed it, and refreshes the panel.
    void restore();

private:
    void restorePoints();

    NXFilterModuleInterace* m_module;
    QMap<QString, NXFilterParamGroup*> m_groups;  // deep copies, ours
    // Only the program's own module keeps centre points beside the records.
    NXFiltersAndEffectsModule* m_points = nullptr;
    int m_centerX = 0, m_centerY = 0;
    QVector<QPair<int, int>> m_recent;  // (x, y) percent, newest first
};
