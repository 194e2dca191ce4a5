#pragma once
// What the program's entry needs of the main window and the engine holder, which live in the
// window subsystem. That subsystem installs its factory from a static initialiser
// (NX_INSTALL_MAIN_WINDOW_FACTORY); a program built without it still starts and reports that
// it has no window.
#include <string>

#include "nxhostrecords.h"

class QWidget;
class NxImProc;

// The engine holder; made and deleted through the factory.
extern NxImProc* gNxLib_p;

class NXShellWindow {
public:
    virtual ~NXShellWindow() {}
    // The top-level widget to show, raise and close.
    virtual QWidget* widget() = 0;
    // Prepares the run for the run mode; false when the window closed itself (resultCode 1).
    virtual bool doPreProcessing(int runMode) = 0;
    // The final apply; main calls it directly in run mode 0.
    virtual void okClicked() = 0;
    // Space bar press (true) or release (false); true when the window took the key.
    virtual bool spaceKey(bool press) = 0;

    // -1 until OK or Cancel ends the run, 0 applied, 1 cancelled, other values failed.
    int resultCode = -1;
    // Why a failed run failed, for the host; empty when the window knows no cause.
    std::string failureText;
    // The window's own copy of the host record; copied back to the host after a result 0.
    piParam hostParams{};
};

class NXMainWindowFactory {
public:
    virtual ~NXMainWindowFactory() {}
    // Makes the engine holder into gNxLib_p; throws a text (or anything) when it cannot.
    virtual void createEngineHolder() = 0;
    // Source profile of the image: size as the host or file gave it, bytes null when none.
    virtual void setSourceProfile(int size, void* bytes) = 0;
    // Deletes the engine holder and sets gNxLib_p to null.
    virtual void deleteEngineHolder() = 0;
    // The main window over three planes of 16-bit samples worked on in place; may throw a text.
    virtual NXShellWindow* createMainWindow(unsigned char* plane0, unsigned char* plane1,
                                            unsigned char* plane2, int rowBytes, int width, int height,
                                            int modeCode, piParam* hostRecord) = 0;

    // The installed factory, or a stand-in whose window cannot be made.
    static NXMainWindowFactory& current();
    static void install(NXMainWindowFactory* factory);
};

#define NX_INSTALL_MAIN_WINDOW_FACTORY(Type)        \
    namespace {                                     \
    struct Type##Installer {                        \
        Type##Installer() {                         \
            static Type factory;                    \
            NXMainWindowFactory::install(&factory); \
        }                                           \
    } s_##Type##Installer;                          \
    }
