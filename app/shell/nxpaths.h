#pragma once
// Where the program finds what it ships with. By default everything lies beside the executable
// (<bin>/../lib, <bin>/../share/nuvexvistrel/...), so the build tree runs as it is and an
// installed tree looks the same; an environment variable points anywhere else.
#include <QString>

namespace NXPaths {
// Folder of the running executable.
QString appDir();
// Engine, effect plug-ins and the image input/output module: NX_LIB_DIR, else <bin>/../lib.
QString libDir();
// Qt plug-ins shipped with the program: NX_QT_PLUGIN_DIR, else <lib>/qtplugins.
QString qtPluginsDir();
// The program's data: NX_DATA_DIR, else <bin>/../share/nuvexvistrel.
QString dataDir();
// NX_FILTERS_DIR, NX_PRESETS_DIR and NX_MASKS_DIR, else the same names under the data folder.
QString filtersDir();
QString presetsDir();
QString masksDir();
// Effect plug-ins: NX_PLUGINS_DIR, else <bin>/../plugins.
QString pluginsDir();
// Masks the user saves and loads: NX_USER_MASKS_DIR, else the user's data folder + /masks.
QString userMasksDir();
}  // namespace NXPaths
