/*
 * Supplies the strings that tie an effect's defaults to its entry in the plug-in's dispatch table,
 * plus the record and lookup for those defaults. Both tables use the same constants, so a new
 * effect needs an entry in each. The strings must stay lower case: libParamsMap lowers the
 * requested name before looking it up, while applyEffect compares it exactly.
 */
#pragma once
// The published effect names and every effect's parameter names with their defaults.
#include <QString>
#include <QVector>

inline const QString REFOCUS = QStringLiteral("refocus");
inline const QString BLUR = QStringLiteral("lensblur");
// Dispatched to doVignetteMaskGen, which needs no input image; vignette2 is the one that runs
// doVignette on an image.
inline const QString VIGNETTE = QStringLiteral("vignette");
inline const QString ADJUSTMENT = QStringLiteral("adjustment");
inline const QString GRAIN = QStringLiteral("grain");
inline const QString MOTIONBLUR = QStringLiteral("motionblur");
inline const QString BLEND = QStringLiteral("blend");
inline const QString COLORBLEND = QStringLiteral("colorblend");
inline const QString MASKADJUST = QStringLiteral("maskadjust");
inline const QString VIGNETTE2 = QStringLiteral("vignette2");
inline const QString CUSTOMBLUR = QStringLiteral("customblur");
inline const QString FISHEYE = QStringLiteral("fisheye");
// Callers must pass the string, which here and in several others differs from the constant's name.
inline const QString GRADUATEDCOLOR = QStringLiteral("gradcolor");
inline const QString COLORTONE = QStringLiteral("colortone");
inline const QString NATURALMASK = QStringLiteral("naturalmask");
inline const QString GEOMDIST = QStringLiteral("geomdistortion");
inline const QString DOFBLUR = QStringLiteral("doflensblur");
inline const QString DEPTH2BLUR = QStringLiteral("depth2blurmap");
inline const QString PRISM = QStringLiteral("prism");
inline const QString CUSTOMMASK = QStringLiteral("custommask");
inline const QString DOFBLURCUSTOM = QStringLiteral("doflensblurcustom");
inline const QString DIFFUSION = QStringLiteral("diffusion");
inline const QString ADAPTEXP = QStringLiteral("adaptexp");
inline const QString HLSADJUST = QStringLiteral("hlsadjust");
inline const QString STARFILTER = QStringLiteral("starfilter");
inline const QString REFLECTOR = QStringLiteral("reflector");
inline const QString TEMPERATURE = QStringLiteral("temperature");
inline const QString AROP = QStringLiteral("arop");

// The name is a borrowed pointer, so it should be a string literal. Flags and whole numbers are
// stored as float too: the plug-in's integer() truncates toward zero, turning -0.5 into 0, while
// flag() takes the same value as true.
struct NXParamDefault {
    const char* name;
    float value;
};

// The named effect's parameters in the order they are set; empty for an unknown name.
const QVector<NXParamDefault>& nxEffectDefaults(const QString& effectName);
