#pragma once
// The records of one effect step as the effect wrappers pass them on; the step was checked for
// them before the wrapper runs.
#include "NXEffectInterface.h"

inline NXProgress* progressOf(NXEffectPluginIO* io) { return &io->input->progress; }
inline NXPImage* image0(NXEffectPluginIO* io) { return io->input->images[0]; }
inline NXPImage* image1(NXEffectPluginIO* io) { return io->input->images[1]; }
inline NXPImage* mask0(NXEffectPluginIO* io) { return io->input->masks[0]; }
inline NXPImage* output0(NXEffectPluginIO* io) { return io->output->images[0]; }
