/*
 * Runs the program on an image file: a module loaded at run time fills a record, its pixels are
 * spread over three 16-bit planes for the window to work on, and result code 0 sends them back
 * into the record and over the same file. Any other result code leaves the file unwritten and
 * still returns 0. Every return drops the engine holder and the trace first; that leaves
 * gNxTrace_p null, so errors must be reported before it.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLibrary>
#include <QWidget>

#include "nxapp.h"
#include "nxhostrun.h"
#include "nximageioinfo.h"
#include "nxpaths.h"
#include "nxsamples.h"
#include "nxtrace.h"
#include "nxwindowfactory.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("main", text); }

}  // namespace

int nxRunStandAlone(NXApp& app, int argc, char** argv, NXMainWindowFactory& factory) {
    // The image file is the second argument; with one argument there is no path to work on.
    if (argc < 3 || argv[2] == nullptr) {
        std::fprintf(stderr, "usage: %s <option> <image file>: the image file is the second argument\n",
                     argc > 0 && argv[0] ? argv[0] : "nuvexvistrel");
        nxDropEngineAndTrace(factory);
        return -1;
    }
    const char* path = argv[2];

    ImageIOInfo info = {};
    // The module lies with the engine; the platform's name rules (lib prefix, .so) apply.
    std::unique_ptr<QLibrary> loader(new QLibrary(NXPaths::libDir() + "/nxImageIO"));
    nxTrace("NQ-Main() - Image IO start to load nxImageIO dll", "begin");
    if (!loader->load()) {
        gNxTrace_p->reportError(2002, "Library Not Loaded", loader->errorString());
        loader.reset();
        nxDropEngineAndTrace(factory);
        return -1;
    }
    const NXImageLoadFn load = reinterpret_cast<NXImageLoadFn>(loader->resolve("nxImageLoad"));
    const NXImageSaveFn save = reinterpret_cast<NXImageSaveFn>(loader->resolve("nxImageSave"));
    // Both functions are required before the image is opened, so nobody works on a picture that
    // could not be saved afterwards.
    if (load == nullptr || save == nullptr) {
        nxTrace("NQ-Main() - Image IO module loading failed", "end");
        gNxTrace_p->reportError(2001, tr("Image IO module loading failed"), "");
        loader.reset();
        nxDropEngineAndTrace(factory);
        return -1;
    }

    int loaded = -1;
    try {
        loaded = load(path, &info, argv, 0);
    } catch (const char* text) {
        // Destroying a QLibrary object does not unload its library, so a thrown text that lies
        // inside the module can still be read below.
        loader.reset();
        nxTrace("NQ-Main() - Image IO image loading failed", const_cast<char*>(text));
        gNxTrace_p->reportError(2004, "Cannot Load Image", text ? text : "");
        nxDropEngineAndTrace(factory);
        return -1;
    } catch (...) {
        loader.reset();
        gNxTrace_p->reportError(2004, "Cannot Load Image", "");
        nxDropEngineAndTrace(factory);
        return -1;
    }
    // A record we cannot walk safely counts as a failed load.
    if (loaded != 0 || !nxPixelsUsable(info)) {
        nxTrace("NQ-Main() - Image IO image loading failed", "end");
        gNxTrace_p->reportError(2003, "Cannot Load Image", "");
        loader.reset();
        nxDropEngineAndTrace(factory);
        return -1;
    }

    factory.setSourceProfile(info.iccSize, info.iccSize > 0 && info.iccProfile ? info.iccProfile : nullptr);

    piParam record;
    nxDefaultHostRecord(&record);
    const int w = info.width, h = info.height;
    // The planes hold 16-bit samples whatever the file's depth; this code alone carries the
    // difference: 8 bits gives 1, any other depth 3.
    const int modeCode = info.bitsPerSample == 8 ? 1 : 3;

    std::unique_ptr<NXShellWindow> window;
    try {
        std::vector<std::uint16_t> planes[3];
        // The product is taken in size_t because int would overflow on large images: 50000 x 50000
        // is 2,500,000,000, above the int limit of 2,147,483,647.
        for (auto& p : planes) p.resize(std::size_t(w) * h);
        nxPixelsToPlanes(info, planes[0].data(), planes[1].data(), planes[2].data());

        // The window takes byte pointers and a row length in bytes, hence 2 * w: a row 100 pixels
        // wide is 200 bytes, with no padding.
        window.reset(factory.createMainWindow(reinterpret_cast<unsigned char*>(planes[0].data()),
                                              reinterpret_cast<unsigned char*>(planes[1].data()),
                                              reinterpret_cast<unsigned char*>(planes[2].data()), 2 * w, w, h,
                                              modeCode, &record));
        window->widget()->showMaximized();
        window->widget()->raise();
        app.window = window.get();
        // When preprocessing returns false the event loop is never entered, and the result code
        // the window already holds decides what follows.
        if (window->doPreProcessing(1)) app.exec();

        if (window->resultCode == 0) {
            nxPlanesToPixels(planes[0].data(), planes[1].data(), planes[2].data(), info);
            // Swapping with an empty vector gives the memory back, which clear() would not, so the
            // planes are gone before the module starts saving.
            for (auto& p : planes) std::vector<std::uint16_t>().swap(p);
            // Starting at -1 makes a save that throws end in the same failure branch as one that
            // returns an error code.
            int saved = -1;
            std::string failure;
            try {
                saved = save(path, &info, 0);
            } catch (const char* text) {
                nxTrace("NQ-Main() - Image IO image saving failed", const_cast<char*>(text));
                failure = text ? text : "";
            } catch (...) {
                nxTrace("NQ-Main() - Image IO image saving failed", "unknown");
            }
            // A save that failed is reported: the user must not believe the file holds the result.
            if (saved != 0) {
                // The detail text is empty unless the module threw a text; a plain error code
                // brings none.
                gNxTrace_p->reportError(2004, "Cannot Save Image", QString::fromLocal8Bit(failure.c_str()));
                nxDropEngineAndTrace(factory);
                loader.reset();
                app.window = nullptr;
                window.reset();
                return -1;
            }
        }
    } catch (const std::bad_alloc&) {
        // The handlers keep one order: the application's pointer is cleared before the window it
        // refers to is destroyed, and the report is made while the trace still exists. The window
        // may be null here, as when the planes themselves could not be allocated.
        app.window = nullptr;
        window.reset();
        gNxTrace_p->reportError(2007, "Unknown Exception from GUI",
                                "Memory allocation failure - Image size too big");
        nxDropEngineAndTrace(factory);
        return -1;
    } catch (const char* text) {
        // The text is copied first because it may belong to the window destroyed two lines on.
        const QString message = QString::fromLocal8Bit(text ? text : "");
        app.window = nullptr;
        window.reset();
        gNxTrace_p->reportError(2007, "Unknown Exception from GUI", message);
        nxDropEngineAndTrace(factory);
        return -1;
    } catch (...) {
        app.window = nullptr;
        window.reset();
        gNxTrace_p->reportError(2007, "Unknown Exception from GUI", "");
        nxDropEngineAndTrace(factory);
        return -1;
    }

    nxDropEngineAndTrace(factory);
    // The module stays loaded: its buffers are still the record's.
    loader.reset();
    app.window = nullptr;
    window.reset();
    return 0;
}
