#pragma once
// The interface through which the main window drives the filters-and-effects module. The
// order of the virtual slots is part of the contract; do not reorder.

#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QVector>

#include "NXFilterParams.h"
#include "nxtypes.h"

class QFrame;
class QImage;
class QVBoxLayout;

class NXFilterModuleInterace {
public:
    virtual ~NXFilterModuleInterace() {}

    // Evaluates the script and its setupFilter(); 1, or 15 after a script error.
    virtual int setupFilter(QFileInfo file) = 0;
    // Runs the filter last set up (the argument is not consulted); the run's NXFilterStatus.
    virtual int doFilter(QFileInfo file) = 0;
    // The live groups, shared with the script object.
    virtual QMap<QString, NXFilterParamGroup*> uiGroups() = 0;
    // A deep copy of the groups; the caller owns the new group objects.
    virtual QMap<QString, NXFilterParamGroup*> uiGroupsSnapshot() = 0;
    // Filter name to script file.
    virtual QMap<QString, QFileInfo> getFilterMap() = 0;
    virtual void updateParamValue(QString group, QString param, double value) = 0;
    virtual void updateParamValue(QString group, QString param, int toolId, double value) = 0;
    // A list choice, or an "RGB(r, g, b)", "POS(x, y)" or "FOCUS(v)" text.
    virtual void updateParamValue(QString group, QString param, QString value) = 0;
    // The records stay the caller's; the module keeps copies of the vectors only.
    virtual void setupImageIO(QVector<NXPImage*> images, QVector<NXPImage*> masks,
                              QVector<NXPImage*> outputs) = 0;
    virtual NXFilterInfo filterInfo() = 0;
    virtual void getFilterUI(QFrame* frame, QVBoxLayout* layout, int width) = 0;
    virtual void updateUIGroups(QMap<QString, NXFilterParamGroup*> groups) = 0;
    // The parameter's type word, or "mismatch".
    virtual QString getParamType(QString group, QString param) = 0;
    virtual void setProgressBar(NXProgress* progress) = 0;
    virtual void setMaskQImage(QImage* mask, QString name) = 0;
};
