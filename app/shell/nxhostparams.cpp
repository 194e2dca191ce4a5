/*
 * Carries filter settings between the host's fixed record and a filter module's named parameters.
 * The effect name in the record selects a table row, whose entries tie number and text slots to a
 * group and parameter. One function pushes the slots into the module, and another writes back what
 * the module holds where it differs. Saving does not use the table: it numbers the slots by
 * counting parameters in map order, so a saved record reads back correctly only while that count
 * and the table agree.
 */
#include "nxhostparams.h"

#include <cstring>

namespace {

typedef NXHostParamEntry Entry;
typedef NXHostEffectRow Row;
const Entry::Kind kNumber = Entry::kNumber;
const Entry::Kind kText = Entry::kText;

// Taking the array by reference keeps its length in the type; a plain pointer would not compile.
// For kRow10 it gives 5.
template <std::size_t N>
constexpr int countOf(const Entry (&)[N]) {
    return static_cast<int>(N);
}

// Shared with the host plug-in: number slot i (text slot k) of a record for filter E means
// parameter P of group G. Names are exact, blanks included.
const Entry kRow0[] = {
    {"1Bokeh Adjustments", "Effect Center", kText, 0},
    {"1Bokeh Adjustments", "Blur Amount", kNumber, 0},
    {"1Bokeh Adjustments", "Focus Width", kNumber, 1},
    {"1Bokeh Adjustments", "Focus Height", kNumber, 2},
    {"1Bokeh Adjustments", "Transition", kNumber, 3},
    {"2Lens Characteristics", "Aperture Shape", kText, 1},
    {"2Lens Characteristics", "Blade Curvature", kNumber, 4},
    {"2Lens Characteristics", "Rotation", kNumber, 5},
    {"2Lens Characteristics", "Creamy", kNumber, 6},
    {"2Lens Characteristics", "Highlight Boost", kNumber, 7},
    {"2Lens Characteristics", "Highlight Threshold", kNumber, 8},
    {"2Lens Characteristics", "Chromatic Aberration", kNumber, 9},
};
// Slots start at 0 although the first group's prefix is 2: they follow the entries, not the group
// prefixes. The trailing blanks in "Brightness ", "Contrast " and "Saturation " belong to those
// names and must not be trimmed.
const Entry kRow1[] = {
    {"2Focal Plane Adjustments", "Select Focal Plane", kText, 0},
    {"2Focal Plane Adjustments", "Focal Plane Position", kNumber, 0},
    {"2Focal Plane Adjustments", "Depth of Field", kNumber, 1},
    {"2Focal Plane Adjustments", "Background Blur Amount", kNumber, 2},
    {"2Focal Plane Adjustments", "Foreground Blur Amount", kNumber, 3},
    {"3Lens Characteristics", "Aperture Shape", kText, 1},
    {"3Lens Characteristics", "Blade Curvature", kNumber, 4},
    {"3Lens Characteristics", "Rotation", kNumber, 5},
    {"3Lens Characteristics", "Creamy", kNumber, 6},
    {"3Lens Characteristics", "Highlight Boost", kNumber, 7},
    {"3Lens Characteristics", "Highlight Threshold", kNumber, 8},
    {"3Lens Characteristics", "Chromatic Aberration", kNumber, 9},
    {"4Focus Area Adjustments", "Sharpen", kNumber, 10},
    {"4Focus Area Adjustments", "Sharpen Radius", kNumber, 11},
    {"4Focus Area Adjustments", "Brightness ", kNumber, 12},
    {"4Focus Area Adjustments", "Contrast ", kNumber, 13},
    {"4Focus Area Adjustments", "Saturation ", kNumber, 14},
    {"5Blur Area Adjustments", "Brightness", kNumber, 15},
    {"5Blur Area Adjustments", "Contrast", kNumber, 16},
    {"5Blur Area Adjustments", "Saturation", kNumber, 17},
    {"6Vignette and Grain", "Vignette Strength", kNumber, 18},
    {"6Vignette and Grain", "Size", kNumber, 19},
    {"6Vignette and Grain", "Transition", kNumber, 20},
    {"6Vignette and Grain", "Add Grain", kNumber, 21},
    {"6Vignette and Grain", "Grain Size", kNumber, 22},
    {"6Vignette and Grain", "Tool", kText, 2},
};
// Foreground blur is slot 2 and background blur slot 3 here, the reverse of kRow1, so the shared
// groups cannot be copied from one table to the other.
const Entry kRow2[] = {
    {"2Focal Plane Adjustments", "Select Focal Plane", kText, 0},
    {"2Focal Plane Adjustments", "Focal Plane Position", kNumber, 0},
    {"2Focal Plane Adjustments", "Depth of Field", kNumber, 1},
    {"2Focal Plane Adjustments", "Foreground Blur Amount", kNumber, 2},
    {"2Focal Plane Adjustments", "Background Blur Amount", kNumber, 3},
    {"3Lens Characteristics", "Aperture Shape", kText, 1},
    {"3Lens Characteristics", "Blade Curvature", kNumber, 4},
    {"3Lens Characteristics", "Rotation", kNumber, 5},
    {"3Lens Characteristics", "Creamy", kNumber, 6},
    {"3Lens Characteristics", "Highlight Boost", kNumber, 7},
    {"3Lens Characteristics", "Highlight Threshold", kNumber, 8},
    {"3Lens Characteristics", "Chromatic Aberration", kNumber, 9},
};
const Entry kRow3[] = {
    {"1Pinhole Adjustments", "Effect Width", kNumber, 0},
    {"1Pinhole Adjustments", "Effect Height", kNumber, 1},
    {"1Pinhole Adjustments", "Strength", kNumber, 2},
    {"1Pinhole Adjustments", "Transition", kNumber, 3},
    {"1Pinhole Adjustments", "Blur Amount", kNumber, 4},
};
// Numbers and texts are counted apart: "Effect Position" takes text slot 0 and leaves no gap in
// the numbers, which go from 3 for Angle to 4 for Brightness.
const Entry kRow4[] = {
    {"1Tilt Shift Adjustments", "Focus Area Width", kNumber, 0},
    {"1Tilt Shift Adjustments", "Transition", kNumber, 1},
    {"1Tilt Shift Adjustments", "Blur Amount", kNumber, 2},
    {"1Tilt Shift Adjustments", "Angle", kNumber, 3},
    {"1Tilt Shift Adjustments", "Effect Position", kText, 0},
    {"2Image Adjustments", "Brightness", kNumber, 4},
    {"2Image Adjustments", "Contrast", kNumber, 5},
    {"2Image Adjustments", "Saturation", kNumber, 6},
    {"3Distortion Adjustments", "Type", kText, 1},
    {"3Distortion Adjustments", "Horizontal Distortion", kNumber, 7},
    {"3Distortion Adjustments", "Vertical Distortion", kNumber, 8},
    {"3Distortion Adjustments", "Distortion Scale", kNumber, 9},
};
// The highest number slot of all the tables is here, 24, so PIPARAM_VALUES has to be at least 25.
const Entry kRow5[] = {
    {"1Toy Camera Aberrations", "Vignette Center", kText, 0},
    {"1Toy Camera Aberrations", "Vignette Strength", kNumber, 0},
    {"1Toy Camera Aberrations", "Camera Shake", kNumber, 1},
    {"1Toy Camera Aberrations", "Camera Shake Angle", kNumber, 2},
    {"1Toy Camera Aberrations", "Grain Amount", kNumber, 3},
    {"1Toy Camera Aberrations", "Double Image", kText, 1},
    {"2Placement Adjustments", "Region Size", kNumber, 4},
    {"2Placement Adjustments", "Transition", kNumber, 5},
    {"2Placement Adjustments", "Angle", kNumber, 6},
    {"3Region A Color Casts", "Cyan Cast A", kNumber, 7},
    {"3Region A Color Casts", "Red Cast A", kNumber, 8},
    {"3Region A Color Casts", "Magenta Cast A", kNumber, 9},
    {"3Region A Color Casts", "Green Cast A", kNumber, 10},
    {"3Region A Color Casts", "Yellow Cast A", kNumber, 11},
    {"3Region A Color Casts", "Blue Cast A", kNumber, 12},
    {"4Region B Color Casts", "Cyan Cast B", kNumber, 13},
    {"4Region B Color Casts", "Red Cast B", kNumber, 14},
    {"4Region B Color Casts", "Magenta Cast B", kNumber, 15},
    {"4Region B Color Casts", "Green Cast B", kNumber, 16},
    {"4Region B Color Casts", "Yellow Cast B", kNumber, 17},
    {"4Region B Color Casts", "Blue Cast B", kNumber, 18},
    {"5Image Adjustments", "Brightness", kNumber, 19},
    {"5Image Adjustments", "Contrast", kNumber, 20},
    {"5Image Adjustments", "Saturation", kNumber, 21},
    {"5Image Adjustments", "Saturation Boost", kNumber, 22},
    {"5Image Adjustments", "Shadows", kNumber, 23},
    {"5Image Adjustments", "Highlight", kNumber, 24},
};
const Entry kRow6[] = {
    {"1Diffusion Adjustments", "Softness", kNumber, 0},
    {"1Diffusion Adjustments", "Diffusion", kNumber, 1},
    {"1Diffusion Adjustments", "Edge Transition", kNumber, 2},
};
// The casts come in the same order as in kRow5 but start earlier: "Cyan Cast A" is slot 3 here and
// slot 7 there.
const Entry kRow7[] = {
    {"1Transition Adjustments", "Region Size", kNumber, 0},
    {"1Transition Adjustments", "Transition", kNumber, 1},
    {"1Transition Adjustments", "Angle", kNumber, 2},
    {"2Region A Adjustments", "Cyan Cast A", kNumber, 3},
    {"2Region A Adjustments", "Red Cast A", kNumber, 4},
    {"2Region A Adjustments", "Magenta Cast A", kNumber, 5},
    {"2Region A Adjustments", "Green Cast A", kNumber, 6},
    {"2Region A Adjustments", "Yellow Cast A", kNumber, 7},
    {"2Region A Adjustments", "Blue Cast A", kNumber, 8},
    {"3Region B Adjustments", "Cyan Cast B", kNumber, 9},
    {"3Region B Adjustments", "Red Cast B", kNumber, 10},
    {"3Region B Adjustments", "Magenta Cast B", kNumber, 11},
    {"3Region B Adjustments", "Green Cast B", kNumber, 12},
    {"3Region B Adjustments", "Yellow Cast B", kNumber, 13},
    {"3Region B Adjustments", "Blue Cast B", kNumber, 14},
    {"4Image Adjustments", "Brightness", kNumber, 15},
    {"4Image Adjustments", "Contrast", kNumber, 16},
    {"4Image Adjustments", "Saturation", kNumber, 17},
};
const Entry kRow8[] = {
    {"1Fog Adjustments", "Amount", kNumber, 0},     {"1Fog Adjustments", "Region Size", kNumber, 1},
    {"1Fog Adjustments", "Transition", kNumber, 2}, {"1Fog Adjustments", "Angle", kNumber, 3},
    {"1Fog Adjustments", "Diffusion", kNumber, 4},  {"1Fog Adjustments", "Effect Position", kText, 0},
};
const Entry kRow9[] = {
    {"1Graduated Color Adjustments", "Amount", kNumber, 0},
    {"1Graduated Color Adjustments", "Region Size", kNumber, 1},
    {"1Graduated Color Adjustments", "Transition", kNumber, 2},
    {"1Graduated Color Adjustments", "Angle", kNumber, 3},
    {"1Graduated Color Adjustments", "Effect Position", kText, 0},
    {"1Graduated Color Adjustments", "Tool", kText, 1},
};
// Brightness takes slot 0 and pushes Amount to slot 1, whereas Amount is slot 0 in kRow9.
const Entry kRow10[] = {
    {"1Graduated N.D. Adjustments", "Brightness", kNumber, 0},
    {"1Graduated N.D. Adjustments", "Amount", kNumber, 1},
    {"1Graduated N.D. Adjustments", "Transition", kNumber, 2},
    {"1Graduated N.D. Adjustments", "Angle", kNumber, 3},
    {"1Graduated N.D. Adjustments", "Effect Position", kText, 0},
};
const Entry kRow11[] = {
    {"1Polarization Adjustments", "Strength", kNumber, 0},
};
const Entry kRow12[] = {
    {"1Color Tone Adjustments", "Cyan Cast", kNumber, 0},
    {"1Color Tone Adjustments", "Red Cast", kNumber, 1},
    {"1Color Tone Adjustments", "Magenta Cast", kNumber, 2},
    {"1Color Tone Adjustments", "Green Cast", kNumber, 3},
    {"1Color Tone Adjustments", "Yellow Cast", kNumber, 4},
    {"1Color Tone Adjustments", "Blue Cast", kNumber, 5},
    {"2Image Adjustments", "Brightness", kNumber, 6},
    {"2Image Adjustments", "Contrast", kNumber, 7},
    {"2Image Adjustments", "Saturation", kNumber, 8},
};
// The lower-case "adjustments" in the group name is part of the key, as it is in kRow16.
const Entry kRow13[] = {
    {"1Reflector adjustments", "Type", kText, 0},         {"1Reflector adjustments", "Strength", kNumber, 0},
    {"1Reflector adjustments", "Transition", kNumber, 1}, {"1Reflector adjustments", "Position", kNumber, 2},
    {"1Reflector adjustments", "Angle", kNumber, 3},
};
const Entry kRow14[] = {
    {"1Streak Filter Adjustments", "Motion Amount", kNumber, 0},
    {"1Streak Filter Adjustments", "Motion Angle", kNumber, 1},
    {"1Streak Filter Adjustments", "Focus Width", kNumber, 2},
    {"1Streak Filter Adjustments", "Focus Height", kNumber, 3},
    {"1Streak Filter Adjustments", "Effect Center", kText, 0},
};
const Entry kRow15[] = {
    {"1UV Haze Adjustments", "Strength", kNumber, 0},
};
const Entry kRow16[] = {
    {"1Temperature adjustments", "Warmth", kNumber, 0},
};
const Entry kRow17[] = {
    {"1Creative Blur Adjustments", "Blur Amount", kNumber, 0},
    {"1Creative Blur Adjustments", "Focus Width", kNumber, 1},
    {"1Creative Blur Adjustments", "Focus Height", kNumber, 2},
    {"1Creative Blur Adjustments", "Effect Center", kText, 0},
};
const Entry kRow18[] = {
    {"1Dual Focus Adjustments", "Next Focus Pt", kText, 0},
    {"1Dual Focus Adjustments", "Blur Amount", kNumber, 0},
    {"1Dual Focus Adjustments", "Transition", kNumber, 1},
    {"2Focus Area 1 Size", "Focus Width 1", kNumber, 2},
    {"2Focus Area 1 Size", "Focus Height 1", kNumber, 3},
    {"3Focus Area 2 Size", "Focus Width 2", kNumber, 4},
    {"3Focus Area 2 Size", "Focus Height 2", kNumber, 5},
};
const Entry kRow19[] = {
    {"1FishEye Adjustments", "Distortion Amount", kNumber, 0},
    {"1FishEye Adjustments", "Effect Center", kText, 0},
    {"2Image Adjustments", "Brightness", kNumber, 1},
    {"2Image Adjustments", "Contrast", kNumber, 2},
    {"2Image Adjustments", "Saturation", kNumber, 3},
};
const Entry kRow20[] = {
    {"1Motion Blur", "Motion Type", kText, 0},
    {"1Motion Blur", "Motion Amount", kNumber, 0},
    {"1Motion Blur", "Motion Angle", kNumber, 1},
    {"1Motion Blur", "Effect Center", kText, 1},
};
// Three texts are the most a table uses, here and in kRow1, so PIPARAM_TEXTS has to be at least 3.
const Entry kRow21[] = {
    {"1Split Prism Adjustments", "Prism Splits", kText, 0},
    {"1Split Prism Adjustments", "Mixing Level", kNumber, 0},
    {"1Split Prism Adjustments", "Radius", kNumber, 1},
    {"1Split Prism Adjustments", "Rotation", kNumber, 2},
    {"1Split Prism Adjustments", "Type", kText, 1},
    {"1Split Prism Adjustments", "Effect Center", kText, 2},
};
// The name is "Shadow" here but "Shadows" in kRow5; each has to stay as it is to find its
// parameter.
const Entry kRow22[] = {
    {"1Image Adjustments", "Brightness", kNumber, 0}, {"1Image Adjustments", "Contrast", kNumber, 1},
    {"1Image Adjustments", "Saturation", kNumber, 2}, {"1Image Adjustments", "Saturation Boost", kNumber, 3},
    {"1Image Adjustments", "Shadow", kNumber, 4},     {"1Image Adjustments", "Highlight", kNumber, 5},
};
// The three distortion numbers are slots 0 to 2 here and 7 to 9 in kRow4, where other groups come
// before them.
const Entry kRow23[] = {
    {"1Distortion Adjustments", "Type", kText, 0},
    {"1Distortion Adjustments", "Horizontal Distortion", kNumber, 0},
    {"1Distortion Adjustments", "Vertical Distortion", kNumber, 1},
    {"1Distortion Adjustments", "Distortion Scale", kNumber, 2},
    {"1Distortion Adjustments", "Distortion Center", kText, 1},
};
const Entry kRow24[] = {
    {"1Grain Adjustments", "Grain Amount", kNumber, 0},
    {"1Grain Adjustments", "Grain Size", kNumber, 1},
};
const Entry kRow25[] = {
    {"1Sharpening Adjustments", "Sharpen Amount", kNumber, 0},
    {"1Sharpening Adjustments", "Sharpen Radius", kNumber, 1},
};
const Entry kRow26[] = {
    {"1Vignette", "Vignette Strength", kNumber, 0},
    {"1Vignette", "Size", kNumber, 1},
    {"1Vignette", "Transition", kNumber, 2},
};
// Contrast comes before Brightness in this table and the next, the other way round from the image
// adjustment groups above.
const Entry kRow27[] = {
    {"1Placement Adjustments", "Focus Width", kNumber, 0},
    {"1Placement Adjustments", "Focus Height", kNumber, 1},
    {"1Placement Adjustments", "Effect Center", kText, 0},
    {"2Tonal Adjustment", "Tool", kText, 1},
    {"2Tonal Adjustment", "Vignette Strength", kNumber, 2},
    {"2Tonal Adjustment", "Transition", kNumber, 3},
    {"2Tonal Adjustment", "Contrast", kNumber, 4},
    {"2Tonal Adjustment", "Brightness", kNumber, 5},
    {"2Tonal Adjustment", "Opacity", kNumber, 6},
};
// The tonal group has the same name as in kRow27 but other slots: Transition is 2 here and 3
// there.
const Entry kRow28[] = {
    {"1Mask Selection", "A Mask", kText, 0},         {"2Tonal Adjustment", "Tool", kText, 1},
    {"2Tonal Adjustment", "Contrast", kNumber, 0},   {"2Tonal Adjustment", "Brightness", kNumber, 1},
    {"2Tonal Adjustment", "Transition", kNumber, 2},
};
// Rows are found by name, so their order does not matter to the lookup. Each row must be paired
// with the count of its own array, since the loops below trust that count.
const Row kRows[] = {
    {"Bokeh - Center Focus", kRow0, countOf(kRow0)},
    {"Bokeh - Selective", kRow1, countOf(kRow1)},
    {"Bokeh - SLR Lens", kRow2, countOf(kRow2)},
    {"Camera - Pinhole", kRow3, countOf(kRow3)},
    {"Camera - Tilt & Shift", kRow4, countOf(kRow4)},
    {"Camera - Toy", kRow5, countOf(kRow5)},
    {"Filter - Diffusion", kRow6, countOf(kRow6)},
    {"Filter - Dual Tone", kRow7, countOf(kRow7)},
    {"Filter - Fog", kRow8, countOf(kRow8)},
    {"Filter - Graduated Color", kRow9, countOf(kRow9)},
    {"Filter - Graduated Neutral Density", kRow10, countOf(kRow10)},
    {"Filter - Polarization", kRow11, countOf(kRow11)},
    {"Filter - Single Tone", kRow12, countOf(kRow12)},
    {"Filter - Reflector", kRow13, countOf(kRow13)},
    {"Filter - Streak", kRow14, countOf(kRow14)},
    {"Filter - UV Haze", kRow15, countOf(kRow15)},
    {"Filter - Warmth", kRow16, countOf(kRow16)},
    {"Lens - Creative Blur", kRow17, countOf(kRow17)},
    {"Lens - Dual Focus", kRow18, countOf(kRow18)},
    {"Lens - Fisheye", kRow19, countOf(kRow19)},
    {"Lens - Motion", kRow20, countOf(kRow20)},
    {"Lens - Split Prism", kRow21, countOf(kRow21)},
    {"xF Add Adjustment", kRow22, countOf(kRow22)},
    {"xF Add Geometric Distortion", kRow23, countOf(kRow23)},
    {"xF Add Grain", kRow24, countOf(kRow24)},
    {"xF Add Sharpening", kRow25, countOf(kRow25)},
    {"xF Add Vignette", kRow26, countOf(kRow26)},
    {"xF Add Vignette - Selective", kRow27, countOf(kRow27)},
    {"xF Add Vignette - Use Saved Mask", kRow28, countOf(kRow28)},
};

// Derived from the array, so a new row is counted without a change here.
const int kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The length is worked out within the field size and passed on, so the conversion does not look
// for a terminator itself. Each Latin-1 byte becomes one character.
QString slotText(const char* field) {
    return QString::fromLatin1(field, static_cast<int>(nxFieldLength(field, PIPARAM_TEXT_LEN)));
}

// The record holds one byte per character, so characters outside Latin-1 do not survive the trip.
// The field size goes along with the text to bound the write.
void storeText(char* field, const QString& text) {
    const QByteArray bytes = text.toLatin1();
    nxFieldWrite(field, PIPARAM_TEXT_LEN, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// The row count is optional: a null pointer skips it. The table is static, so the returned pointer
// stays valid for the whole run and must not be freed.
const NXHostEffectRow* nxHostEffectTable(int* rowCount) {
    if (rowCount) *rowCount = kRowCount;
    return kRows;
}

// Returns the row whose name equals the record's effect name byte for byte, case included, or null
// when there is none.
const NXHostEffectRow* nxFindHostEffect(const piParam& host) {
    // Comparing lengths first rules out partial matches and keeps memcmp inside the row's name.
    // "xF Add Vignette" has 15 characters and "xF Add Vignette - Selective" has 27, so neither can
    // be taken for the other.
    const std::size_t len = nxFieldLength(host.effectName, sizeof(host.effectName));
    for (const Row& r : kRows)
        if (std::strlen(r.name) == len && std::memcmp(r.name, host.effectName, len) == 0) return &r;
    return nullptr;
}

// Sends each slot named by the row to the module, in table order. For "Lens - Creative Blur",
// value[1] goes to "Focus Width" and text[0] to "Effect Center".
void nxUpdateFEWithParams(const piParam& host, NXFilterModuleInterace* module) {
    const Row* row = nxFindHostEffect(host);
    // An unknown effect or a missing module is no error: the module simply keeps its values.
    if (row == nullptr || module == nullptr) return;
    for (int i = 0; i < row->count; ++i) {
        const Entry& e = row->entries[i];
        const QString group = QString::fromLatin1(e.group);
        const QString param = QString::fromLatin1(e.param);
        // The kind chooses the array, since a number and a text may share a slot index. Texts are
        // passed on unparsed, whatever they describe.
        if (e.kind == kNumber)
            module->updateParamValue(group, param, host.value[e.slot]);
        else
            module->updateParamValue(group, param, slotText(host.text[e.slot]));
    }
}

// Run after the values were pushed, this puts into the record what the module really holds
// wherever that is not what the host sent. Only sliders and lists are written back; a text slot
// for a position or a colour stays as it was.
void nxHoldHostValues(piParam* host, NXFilterModuleInterace* module) {
    const Row* row = host ? nxFindHostEffect(*host) : nullptr;
    if (row == nullptr || module == nullptr) return;
    const QMap<QString, NXFilterParamGroup*> groups = module->uiGroups();
    for (int i = 0; i < row->count; ++i) {
        const Entry& e = row->entries[i];
        const NXFilterParamGroup* group = groups.value(QString::fromLatin1(e.group), nullptr);
        // A group or parameter the module does not have leaves its slot untouched, and the
        // remaining entries are still handled.
        if (group == nullptr) continue;
        // For a name declared more than once, the latest declaration decides what goes back into
        // the record.
        const NXFilterParamDetails* d = nxLatestDeclaration(*group, QString::fromLatin1(e.param));
        if (d == nullptr) continue;
        // A host value of 0.1 equals the slider's 0.1f once narrowed and keeps its double digits;
        // compared as doubles the two would differ and the slot would be rewritten. A NaN in the
        // slot equals nothing, so it is replaced.
        if (e.kind == kNumber && nxIsSlider(*d)) {
            // Compared as the record stores it: a value the slider kept needs no rewrite.
            if (!(static_cast<float>(host->value[e.slot]) == d->currentValue))
                host->value[e.slot] = static_cast<double>(d->currentValue);
        } else if (e.kind == kText && nxIsList(*d) && slotText(host->text[e.slot]) != d->currentChoice) {
            storeText(host->text[e.slot], d->currentChoice);
        }
    }
}

// Fills the record from the module's current settings and returns the groups it was filled from.
// The host pointer is used without a check and must not be null, unlike in nxHoldHostValues.
QMap<QString, NXFilterParamGroup*> nxSaveCurrentSettings(piParam* host, NXFilterModuleInterace* module,
                                                         int currentRow, const QString& currentFilterName) {
    QMap<QString, NXFilterParamGroup*> snapshot;
    // Without a module the map stays empty: the row and the effect name are still stored, but no
    // value or text slot is touched.
    if (module) snapshot = module->uiGroupsSnapshot();
    host->filterRow = currentRow;
    storeText(host->effectName, currentFilterName);
    // The two counters run on across groups and are not reset for each one. With the groups of
    // kRow4, the first uses numbers 0 to 3 and text 0, so the second starts at number 4. Slots
    // past the final counts keep their earlier contents.
    int n = 0, t = 0;
    // QMap iterates its keys in string order, which is the slot order.
    for (auto g = snapshot.constBegin(); g != snapshot.constEnd(); ++g) {
        const NXFilterParamGroup* group = g.value();
        // A skipped group uses up no slots, so the next saved group continues from the same
        // counters.
        if (group == nullptr || !group->savePreset) continue;
        // Keys compare as text here too: one starting with "10" comes before one starting with
        // "2", and the slots are handed out in that order.
        for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p) {
            const NXFilterParamDetails& d = p.value();
            if (d.type == QLatin1String("slider")) {
                // Once the slots are used up, further sliders are dropped silently, and the
                // counter stops at the limit.
                if (n < PIPARAM_VALUES) host->value[n++] = static_cast<double>(d.currentValue);
                continue;
            }
            // Colour channels are cut, not rounded: 254.9 becomes 254. Positions keep six
            // significant digits, so 37.5 stays 37.5 and a third becomes 0.333333, with a decimal
            // point in every locale. Any other kind, such as a checkbox, is passed over without
            // taking a slot.
            QString text;
            if (d.type == QLatin1String("list"))
                text = d.currentChoice;
            else if (d.type == QLatin1String("colorpicker"))
                text = QString("RGB(%1, %2, %3)")
                           .arg(static_cast<int>(d.minValue))
                           .arg(static_cast<int>(d.maxValue))
                           .arg(static_cast<int>(d.currentValue));
            else if (d.type == QLatin1String("centerselect"))
                text = QString("POS(%1, %2)")
                           .arg(static_cast<double>(d.minValue), 0, 'g', 6)
                           .arg(static_cast<double>(d.maxValue), 0, 'g', 6);
            else
                continue;
            // Texts beyond the last slot are dropped like surplus numbers, which keeps the write
            // inside the record.
            if (t < PIPARAM_TEXTS) storeText(host->text[t++], text);
        }
    }
    // Nothing here frees the groups; the caller receives the same pointers that were read above.
    return snapshot;
}
