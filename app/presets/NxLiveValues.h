#pragma once
// The values the current filter runs with, kept while preset thumbnails are rendered: each
// thumbnail puts its preset into the filter, and the user's own values, placed points and the
// panel showing them must come back afterwards.

#include <QMap>
#include <QString>

#include "NXFilterParams.h"
#include "NXFiltersAndEffectsModule.h"

class NXFilterModuleInterace;

class NxLiveValues {
public:
    explicit NxLiveValues(NXFilterModuleInterace* module);
    ~NxLiveValues();
    NxLiveValues(const NxLiveValues&) = delete;
    NxLiveValues& operator=(const NxLiveValues&) = delete;

    // Puts every kept value back where a preset changed it, and refreshes the panel.
    void restore();

private:
    NXFilterModuleInterace* m_module;
    QMap<QString, NXFilterParamGroup*> m_groups;  // deep copies, ours
    // Only the program's own module keeps centre points beside the records.
    NXFiltersAndEffectsModule* m_points = nullptr;
    NxCentreState m_centre;
};
