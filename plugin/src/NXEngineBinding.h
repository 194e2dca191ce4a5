#pragma once
// One run-time binding of the engine library for one plug-in operation: the library is
// loaded on construction and the handle object dropped on destruction without unloading;
// only a failed or stopped call unloads (NXBokehEffectPlugin::handleImProcReturnCode).
#include <QLibrary>
#include <QString>

class NXEngineBinding {
public:
    NXEngineBinding();
    ~NXEngineBinding();
    NXEngineBinding(const NXEngineBinding&) = delete;
    NXEngineBinding& operator=(const NXEngineBinding&) = delete;

    bool isLoaded() const;
    QLibrary* library() { return m_library; }
    // The export of that name, or null.
    template <typename Fn>
    Fn resolve(const char* name) {
        return reinterpret_cast<Fn>(m_library->resolve(name));
    }

    // The engine file to load: an engine already in the process (the program links it),
    // else the one beside the plug-in or in the lib folder next to the plug-ins folder,
    // else the load name alone for the dynamic loader's own search. Never the current folder.
    static QString engineFile();

private:
    QLibrary* m_library;
};
