#pragma once
// The declared panel of a filter: parameter records, their groups and the filter's descriptor.
// A filter's parameter map is QMap<QString, NXFilterParamGroup*> keyed by group key (group
// counter in decimal followed by the group name); a group's params are keyed by parameter key
// (parameter counter followed by the parameter name).

#include <QMap>
#include <QString>
#include <QStringList>

// One declared parameter. Colours keep red, green, blue in minValue, maxValue, currentValue;
// centre points keep the x and y fractions in minValue and maxValue.
struct NXFilterParamDetails {
    QString name;
    QString type;  // "slider", "list", "colorpicker", "centerselect", ...
    QStringList choiceList;
    QString currentChoice;
    QString defaultChoice;
    QString tooltip;
    QString format;  // number format of a slider; "combobox" or "radio button" for a list
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float currentValue = 0.0f;
    float defaultValue = 0.0f;
};

struct NXFilterParamGroup {
    QString name;
    QString tooltip;
    bool savePreset = true;  // false: left out of preset files
    QMap<QString, NXFilterParamDetails> params;
};

typedef QMap<QString, NXFilterParamGroup*> NXFilterParamMap;

// A filter's descriptive properties as its script sets them on NX.
struct NXFilterInfo {
    QString name;
    QString provider;
    QString url;
    QString email;
    QString about;
    QStringList genres;
    QStringList effectsUsed;
    bool allowTuning = true;
    int formatSupport = 0;
    bool needsInputMask = false;
    int zoomSupport = 0;
};
