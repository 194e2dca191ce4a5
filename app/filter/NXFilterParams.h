#pragma once
// The declared panel of a filter: parameter records, their groups and the filter's descriptor.
// A filter's parameter map is QMap<QString, NXFilterParamGroup*> keyed by group key (group
// counter in decimal followed by the group name); a group's params are keyed by parameter key
// (parameter counter followed by the parameter name).

#include <QMap>
#include <QString>
#include <QStringList>
#include <cmath>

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

// Every value that reaches a parameter from outside the panel (presets, the host record,
// snapshots, a script's declaration) is held to what the parameter declares: the engine's
// effects take their sizes and loop counts from these numbers.

// A slider's value within its declared range; NaN takes the default (itself held). A range
// whose ends are swapped is taken as written the other way round; a NaN end holds nothing.
inline float nxHeldSliderValue(const NXFilterParamDetails& p, double value) {
    const double lo = std::fmin(p.minValue, p.maxValue);
    const double hi = std::fmax(p.minValue, p.maxValue);
    double v = value;
    if (std::isnan(v)) v = std::isnan(p.defaultValue) ? (std::isnan(lo) ? 0.0 : lo) : p.defaultValue;
    if (!std::isnan(lo) && v < lo) v = lo;
    if (!std::isnan(hi) && v > hi) v = hi;
    if (std::isnan(lo) && std::isnan(hi) && std::isinf(v)) v = 0.0;  // no range: no infinity either
    return static_cast<float>(v);
}

// A list's choice when it is one of its choices, else its default choice.
inline QString nxHeldListChoice(const NXFilterParamDetails& p, const QString& choice) {
    return p.choiceList.contains(choice) ? choice : p.defaultChoice;
}

// The record a name declared more than once resolves to: its latest declaration, the key with the
// highest counter (the keys' string order puts "12x" before "9x").
inline const NXFilterParamDetails* nxLatestDeclaration(const NXFilterParamGroup& group, const QString& name) {
    const NXFilterParamDetails* latest = nullptr;
    qlonglong highest = -1;
    for (auto p = group.params.constBegin(); p != group.params.constEnd(); ++p) {
        if (p.value().name != name) continue;
        const qlonglong counter = p.key().left(p.key().size() - name.size()).toLongLong();
        if (counter > highest) {
            highest = counter;
            latest = &p.value();
        }
    }
    return latest;
}

// Slider values are held, list choices too; other kinds keep what they hold.
inline bool nxIsSlider(const NXFilterParamDetails& p) { return p.type == QLatin1String("slider"); }
inline bool nxIsList(const NXFilterParamDetails& p) { return p.type.toLower() == QLatin1String("list"); }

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
