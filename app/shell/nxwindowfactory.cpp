#include "nxwindowfactory.h"

NxImProc* gNxLib_p = nullptr;

namespace {

// Used when the program was built without a main window.
class NoWindowFactory : public NXMainWindowFactory {
public:
    void createEngineHolder() override {}
    void setSourceProfile(int, void*) override {}
    void deleteEngineHolder() override {}
    NXShellWindow* createMainWindow(unsigned char*, unsigned char*, unsigned char*, int, int, int, int,
                                    piParam*) override {
        throw "Main window not available in this build";
    }
};

// A function-local static is ready on first use, so a static initialiser in another source file
// can install its factory whatever the initialisation order.
NXMainWindowFactory*& installed() {
    static NXMainWindowFactory* f = nullptr;
    return f;
}

}  // namespace

NXMainWindowFactory& NXMainWindowFactory::current() {
    static NoWindowFactory none;
    return installed() ? *installed() : none;
}

void NXMainWindowFactory::install(NXMainWindowFactory* factory) { installed() = factory; }
