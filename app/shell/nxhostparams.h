#pragma once
// The host record's fixed number and text slots against the named parameters of a filter.
// The main window's updateFEWithParams() and saveCurrentSettings() are these two operations on
// its own copy of the record.
#include <QMap>
#include <QString>

#include "NXFilterModuleInterace.h"
#include "nxhostrecords.h"

// One call of the host effect table: number slot or text slot `slot` of the record goes to
// parameter `param` of group `group` (group key, exact; parameter name, exact).
struct NXHostParamEntry {
    enum Kind { kNumber, kText };
    const char* group;
    const char* param;
    Kind kind;
    int slot;
};

struct NXHostEffectRow {
    const char* name;  // filter name as the record carries it, exact
    const NXHostParamEntry* entries;
    int count;
};

// The whole table, in its fixed order.
const NXHostEffectRow* nxHostEffectTable(int* rowCount);
// The row whose name equals the record's effect name byte for byte; null when none does.
const NXHostEffectRow* nxFindHostEffect(const piParam& host);

// Hands the record's slots to the current filter as the row of its effect name lists them.
// An unknown name makes no call.
void nxUpdateFEWithParams(const piParam& host, NXFilterModuleInterace* module);

// After nxUpdateFEWithParams: the number and text slots of the record's row whose parameter
// the current filter held to its declaration (a slider out of range, an unknown choice) are
// rewritten with the value in effect, so the record goes back saying what was applied. Slots
// the current filter lacks keep what they hold.
void nxHoldHostValues(piParam* host, NXFilterModuleInterace* module);

// Writes the current filter's row, name and saved parameter values into the record and
// returns the snapshot it read them from (the caller owns its groups). Numbers fill at most the
// 25 number slots and texts at most the 4 text slots; texts are cut to fit their slots.
QMap<QString, NXFilterParamGroup*> nxSaveCurrentSettings(piParam* host, NXFilterModuleInterace* module,
                                                         int currentRow, const QString& currentFilterName);
