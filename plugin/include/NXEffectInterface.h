#pragma once
// Interface between the program's filter engine and an effect plug-in: the records of one
// effect step, the status codes both sides share and the plug-in interface itself.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtPlugin>

#include "nxtypes.h"

// Status of a filter run or an effect step, shared by the filter engine, its panel and the
// plug-ins.
enum NXFilterStatus {
    NXFS_UNKNOWN_EFFECT = 0,  // applyEffect: the plug-in does not publish that name
    NXFS_OK = 1,
    NXFS_PLUGIN_NOT_FOUND = 3,   // no plug-in serves the effect
    NXFS_LIB_NOT_LOADABLE = 4,   // the engine library cannot be loaded
    NXFS_FUNC_NOT_FOUND = 5,     // an engine function is not exported
    NXFS_FUNC_FAILED = 6,        // an engine function failed
    NXFS_OUT_OF_MEMORY = 7,      // the engine ran out of memory
    NXFS_FILTER_NOT_READY = 13,  // no filter set up, or a run or cancellation in progress
    NXFS_CANCELLED = 14,         // the progress callback stopped the engine
    NXFS_SCRIPT_ERROR = 15       // filter script or parameter error
};

// Which visual-feedback image uiFeedbackImage draws.
enum NXUIFeedbackImageType {
    NXUIFB_APERTURE = 0  // the current lens aperture, whichever lens effect built it last
};

// Inputs of one effect step. The engine reports progress through `progress`; the plug-in hands
// its address to every engine call.
struct NXEffectPluginInput {
    QVector<NXPImage*> images;
    QVector<NXPImage*> masks;
    NXProgress progress;
};

// Outputs of one effect step; the engine allocates the planes of these records.
struct NXEffectPluginOutput {
    QVector<NXPImage*> images;
};

struct NXEffectPluginIO {
    NXEffectPluginInput* input;
    NXEffectPluginOutput* output;
};

class NXEffectInterface {
public:
    virtual ~NXEffectInterface() {}
    // Published effect names, all lower case, in a fixed order.
    virtual QStringList effectNames() = 0;
    // Resets the named effect's parameters (name in any case) to their defaults and returns the
    // plug-in's one parameter map; the address stays valid while the plug-in lives.
    virtual QMap<QString, float>* libParamsMap(const QString& effectName) = 0;
    virtual void updateParamValue(const QString& name, double value) = 0;
    // Runs the effect of that exact name on io; returns an NXFilterStatus (0 for an unknown name).
    virtual int applyEffect(const QString& effectName, NXEffectPluginIO* io) = 0;
    // The engine's trace text, or an empty string.
    virtual QString errorString() = 0;
    // Releases the planes the engine allocated for the record; the record stays the caller's.
    virtual void deAlloc(NXPImage* image) = 0;
    // Draws a feedback image into the caller's buffer. The caller fills bits, bytesPerLine,
    // qImType and, in width and height, its buffer's size; the plug-in draws at most that much
    // (clipped) and writes the drawn size back. A buffer of unknown size (width or height 0) is
    // refused with 6 and not touched. Returns an NXFilterStatus.
    virtual int uiFeedbackImage(NXQtImage* image, NXUIFeedbackImageType type) = 0;
    virtual bool hasAdjustableMaskOutput(const QString& effectName) = 0;
    // The mask file that the custom-mask effects load on their next run.
    virtual void setMaskFilename(const QString& path) = 0;
};

#define NXEffectInterface_iid "nuvex.common.NXEffectInterface/1.0"
Q_DECLARE_INTERFACE(NXEffectInterface, NXEffectInterface_iid)
