// nxhost plays the host editor's plug-in: it takes the user's turn on the channel, puts an
// image file into the five shared-memory channels, starts nuvexvistrel without arguments and
// with its own process id in NXIPC_HOST_PID, waits for it, prints what came back and writes the
// returned planes to an image file through the image module (a new file renamed into place).
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxhostrecords.h"
#include "nximageioinfo.h"
#include "nxioorient.h"
#include "nxipc.h"
#include "nxp/system.h"
#include "nxsamples.h"

// The process environment as POSIX provides it, a null-terminated array that hostEnvironment
// copies.
extern char** environ;
// Entry points of the image module, declared by hand, so the signatures have to agree with the
// module's. Callers here treat both a nonzero result and a thrown C string as failure.
extern "C" int nxImageLoad(const char* path, ImageIOInfo* info, char** argv, int flags);
extern "C" int nxImageSave(const char* path, ImageIOInfo* info, int flags);

namespace {

const char kUsage[] =
    "usage: nxhost [options] INPUT [OUTPUT]\n"
    "  OUTPUT is a .png, .tif, .tiff, .jpg or .jpeg file; it is replaced whole or not at all\n"
    "  --program PATH     program to start (default: nuvexvistrel beside nxhost)\n"
    "  --mode N           run mode: 0 apply at once, 1 show the window, 2 show with these values\n"
    "  --row N            filter row of the record\n"
    "  --name TEXT        filter name of the record\n"
    "  --value I=V        number slot I (0..24) of the record, repeatable\n"
    "  --text K=TEXT      text slot K (0..3) of the record, repeatable\n"
    "  --depth N          depth code (default 1 for 8-bit files, 2 for 16-bit ones)\n"
    "  --layout N         layout code (default 1)\n"
    "  --icc FILE         ICC profile to hand over\n"
    "  --timeout S        wait at most S seconds while another run holds the channel, and stop\n"
    "                     the program after S seconds (default 600)\n"
    "test aids:\n"
    "  --corrupt-guard P  change one guard byte after plane P\n"
    "  --short-plane      make plane 1 one row shorter than the record says\n"
    "  --record-size W H  width and height written into the record instead of the image's\n"
    "  --record-icc N     profile size written into the record instead of the profile's\n"
    "  --short-record     make the parameter object smaller than its record\n"
    "  --hold-lock        hold the parameter lock while the program runs\n"
    "  --stale-lock       leave the lock to a process that no longer exists\n"
    "  --write-always     write the returned planes whatever the status\n"
    "  --record-host N    process id written into the record instead of nxhost's own\n"
    "  --no-host-id       hand the program no process id and the environment as it is, as an\n"
    "                     older host plug-in does\n"
    "  --die-after-start  end at once after starting the program, leaving the channel as it is\n"
    "The exit code is 0 for status 0, 1 for status 1, 2 for any other status, 3 when the run\n"
    "could not be made.\n";

// The command line after parsing. In the number fields that start at -1, a negative value means
// "not given", so that 0 can still be passed on purpose, for example as a record width.
struct Options {
    std::string program, input, output, icc;
    int mode = 0, row = 0, depth = -1, layout = 1;
    std::string name;
    std::vector<std::pair<int, double>> values;
    std::vector<std::pair<int, std::string>> texts;
    // Used twice: as the longest wait for the turn, and again in full as the time limit of the
    // started program.
    double timeout = 600;
    int corruptGuard = -1;
    bool shortPlane = false, holdLock = false, staleLock = false;
    int recordW = -1, recordH = -1, recordIcc = -1;
    bool shortRecord = false;
    bool writeAlways = false;
    long recordHost = -1;
    bool noHostId = false, dieAfterStart = false;
};

// Ends the process with code 3, for --help too, where why is null and just the text is printed.
// Callers rely on it not returning and have no fallback after it.
[[noreturn]] void usage(const char* why) {
    if (why) std::fprintf(stderr, "nxhost: %s\n", why);
    std::fputs(kUsage, stderr);
    std::exit(3);
}

int toInt(const char* s) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // The whole text must be a decimal number: an empty string stops at its start and "12x" stops
    // at the x, and both end in usage.
    if (end == s || *end != '\0') usage("not a number");
    return static_cast<int>(v);
}

// Options and file names may be mixed in any order. A repeated option replaces the earlier value,
// except --value and --text, which are collected in order. Slot numbers are checked here because
// main uses them as array indexes without another test.
Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The value is
        // taken as it is, even if it starts with a dash.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) usage("an option misses its value");
            return argv[++i];
        };
        if (a == "--program")
            o.program = next();
        else if (a == "--mode")
            o.mode = toInt(next());
        else if (a == "--row")
            o.row = toInt(next());
        else if (a == "--name")
            o.name = next();
        else if (a == "--value" || a == "--text") {
            const std::string v = next();
            // Splits at the first equals sign, so the text itself may contain more: "3=a=b" puts
            // "a=b" into slot 3.
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos) usage("a slot is written SLOT=VALUE");
            const int slot = toInt(v.substr(0, eq).c_str());
            if (a == "--value") {
                if (slot < 0 || slot >= PIPARAM_VALUES) usage("number slots are 0..24");
                o.values.emplace_back(slot, std::strtod(v.c_str() + eq + 1, nullptr));
            } else {
                if (slot < 0 || slot >= PIPARAM_TEXTS) usage("text slots are 0..3");
                o.texts.emplace_back(slot, v.substr(eq + 1));
            }
        } else if (a == "--depth")
            o.depth = toInt(next());
        else if (a == "--layout")
            o.layout = toInt(next());
        else if (a == "--icc")
            o.icc = next();
        else if (a == "--timeout")
            o.timeout = std::strtod(next(), nullptr);
        else if (a == "--corrupt-guard")
            o.corruptGuard = toInt(next());
        else if (a == "--short-plane")
            o.shortPlane = true;
        else if (a == "--record-size") {
            // Two separate statements fix the order in which the arguments are consumed: width,
            // then height.
            o.recordW = toInt(next());
            o.recordH = toInt(next());
        } else if (a == "--record-icc")
            o.recordIcc = toInt(next());
        else if (a == "--write-always")
            o.writeAlways = true;
        else if (a == "--record-host")
            o.recordHost = toInt(next());
        else if (a == "--no-host-id")
            o.noHostId = true;
        else if (a == "--die-after-start")
            o.dieAfterStart = true;
        else if (a == "--short-record")
            o.shortRecord = true;
        else if (a == "--hold-lock")
            o.holdLock = true;
        else if (a == "--stale-lock")
            o.staleLock = true;
        else if (a == "--help" || a == "-h")
            usage(nullptr);
        else if (!a.empty() && a[0] == '-')
            usage(("unknown option " + a).c_str());
        else
            files.push_back(a);
    }
    if (files.empty() || files.size() > 2) usage("give one input file and at most one output file");
    o.input = files[0];
    if (files.size() == 2) o.output = files[1];
    if (o.corruptGuard > 2) usage("planes are 0..2");
    // Without --program the program is looked for in the directory of the running executable, not
    // in the current one: /x/bin/nxhost leads to /x/bin/nuvexvistrel. If the link cannot be read,
    // the current directory is used.
    if (o.program.empty()) {
        char self[4096];
        // readlink does not terminate what it writes, so one byte of the buffer is held back for
        // the zero added below.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::string dir = ".";
        if (n > 0) {
            self[n] = '\0';
            dir = std::string(self);
            dir = dir.substr(0, dir.rfind('/'));
        }
        o.program = dir + "/nuvexvistrel";
    }
    return o;
}

// What OpenCV does not read, the program's image module may (4-bit palette TIFFs among others):
// red, green, blue, upright.
cv::Mat loadThroughModule(const std::string& path) {
    // Starts zeroed, so a pixel pointer the module does not set stays null and is caught below.
    ImageIOInfo info{};
    try {
        if (nxImageLoad(path.c_str(), &info, nullptr, 0) != 0) return {};
    } catch (const char* why) {
        std::fprintf(stderr, "nxhost: %s: %s\n", path.c_str(), why ? why : "cannot be read");
        return {};
    }
    // The sample size decides which of the two pixel pointers is read; anything other than 8 is
    // taken as 16 bits.
    const bool eight = info.bitsPerSample == 8;
    void* pixels = eight ? static_cast<void*>(info.pixels8) : static_cast<void*>(info.pixels16);
    if (pixels == nullptr) return {};
    // The matrix built on the module's pointer does not own the pixels. clone gives the caller a
    // copy with its own memory and packed rows.
    return cv::Mat(info.height, info.width, eight ? CV_8UC3 : CV_16UC3, pixels, info.rowBytes).clone();
}

// The file as three channels red, green, blue of 8 or 16 bits, upright as a host editor shows
// it: a photograph stored turned under its EXIF or TIFF orientation is turned back.
cv::Mat loadRgb(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uchar> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that did not open has its fail bit set but not its end bit, and leaves here with an
    // empty image.
    if (!f.good() && !f.eof()) return {};
    // Taken from the untouched bytes, before readAsStored is given them, because the pixels are
    // turned by this value after decoding.
    const int orientation = nxio::orientationOf(bytes);
    // The TIFF decoder would apply some orientations itself, and only in part.
    if (bytes.size() >= 2 && (bytes[0] == 'I' || bytes[0] == 'M')) nxio::readAsStored(bytes);
    cv::Mat m;
    // A file OpenCV refuses is not yet an error, so its complaint is not shown: the module may
    // read it.
    std::ostringstream quiet;
    // Sends the error stream into a local buffer during decoding. A cv::Exception is swallowed, so
    // control reaches the line that puts the old buffer back, which has to happen before quiet is
    // destroyed.
    std::streambuf* const errors = std::cerr.rdbuf(quiet.rdbuf());
    try {
        if (!bytes.empty())
            m = cv::imdecode(bytes, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception&) {
    }
    std::cerr.rdbuf(errors);
    // Covers an empty file, a refused format and a decoder exception alike. The module's image is
    // already upright and in red, green, blue order, so it skips the turning and the channel swap
    // below.
    if (m.empty()) return loadThroughModule(path);
    m = nxio::upright(m, orientation);
    // From here on the depth is 8 or 16 bits, the two cases main tells apart.
    if (m.depth() != CV_8U && m.depth() != CV_16U) m.convertTo(m, CV_16U);
    cv::Mat rgb;
    // OpenCV decodes to blue, green, red. Grey is repeated into three channels and an alpha
    // channel is dropped, so the result has three channels in each case.
    if (m.channels() == 1)
        cv::cvtColor(m, rgb, cv::COLOR_GRAY2RGB);
    else if (m.channels() == 4)
        cv::cvtColor(m, rgb, cv::COLOR_BGRA2RGB);
    else
        cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Names still present in the channel folder.
std::vector<std::string> channelNames() {
    // A folder that cannot be opened gives an empty list. The turn lock is left out because main
    // still holds its turn while it prints the names.
    std::vector<std::string> names;
    const std::string dir = nxipc::channelFolder();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                std::strcmp(e->d_name, NX_IPC_TURN_LOCK) != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// The program's environment: ours with this host's process id in place of any such variable; an
// older host without the id passes its own on as it is.
std::vector<std::string> hostEnvironment(bool withId) {
    std::vector<std::string> env;
    // The equals sign belongs to the key, so a variable whose name merely begins with the same
    // letters is kept.
    const std::string key = NX_IPC_HOST_PID_ENV "=";
    for (char** e = environ; *e; ++e)
        if (!withId || std::strncmp(*e, key.c_str(), key.size()) != 0) env.emplace_back(*e);
    if (withId) env.push_back(key + std::to_string(::getpid()));
    return env;
}

// Yields the id of a process that has already ended: the child exits at once and is reaped here,
// so not even a zombie keeps the number. The child uses _exit to avoid running the parent's exit
// handlers or flushing its copied output buffers.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int st = 0;
    ::waitpid(child, &st, 0);
    return child;
}

}  // namespace

// Everything that can fail on the input files is done before the turn is taken. Then the channels
// are created and filled, the record is completed, the lock aids are applied and the program is
// started. After it has ended, the record is printed and the planes are turned back into an image.
int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const cv::Mat rgb = loadRgb(o.input);
    if (rgb.empty()) {
        std::fprintf(stderr, "nxhost: cannot read %s\n", o.input.c_str());
        return 3;
    }
    std::vector<unsigned char> icc;
    if (!o.icc.empty()) {
        std::ifstream f(o.icc, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "nxhost: cannot read %s\n", o.icc.c_str());
            return 3;
        }
        icc.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    const bool eight = rgb.depth() == CV_8U;
    const int w = rgb.cols, h = rgb.rows;
    // Planes carry 16-bit samples for 8-bit files as well, with no padding: a width of 100 gives
    // 200 bytes a row.
    const int rowBytes = 2 * w;

    // Stays at 3, "the run could not be made", until a status has been read back.
    int exitCode = 3;
    try {
        // Held until the results are read back and every channel below is gone.
        const CNXIPCTurn turn(o.timeout);
        // False when the wait ran out. No channel object has been created yet, so leaving here
        // does not disturb the run that holds the turn.
        if (!turn.held()) {
            std::fprintf(stderr, "nxhost: another run of the program holds the channel\n");
            return 3;
        }
        // The parameter channel; with --short-record a byte object too small for the record, whose
        // first bytes mirror a record kept here.
        const std::size_t shortBytes = 300;
        // These owners, like the planes and the profile below, are declared after the turn and
        // therefore destroyed before it, which gives the order the turn needs.
        std::unique_ptr<CNXIPC<IPCParams>> param;
        std::unique_ptr<CNXIPC<unsigned char>> shortParam;
        IPCParams local;
        // The code below fills and reads the record through rec alone, whether it is the shared
        // object or the local copy used with --short-record.
        IPCParams* rec = &local;
        IPCInfo* info = nullptr;
        if (o.shortRecord) {
            shortParam.reset(new CNXIPC<unsigned char>(NX_IPC_PARAM, shortBytes));
            info = shortParam->getInfoPtr();
        } else {
            param.reset(new CNXIPC<IPCParams>(NX_IPC_PARAM, 1));
            rec = param->getDataPtr();
            info = param->getInfoPtr();
        }
        std::unique_ptr<CNXIPC<unsigned char>> plane[3];
        const char* names[3] = {NX_IPC_PLANE0, NX_IPC_PLANE1, NX_IPC_PLANE2};
        for (int c = 0; c < 3; ++c) {
            std::size_t bytes = std::size_t(rowBytes) * h;
            // The record still states the full height, so the object is one row smaller than the
            // program is told.
            if (o.shortPlane && c == 1) bytes -= rowBytes;
            plane[c].reset(new CNXIPC<unsigned char>(names[c], bytes));
        }
        // Without a profile the object still exists, with one byte; iccSize is then 0 and tells
        // the difference.
        CNXIPC<unsigned char> profile(NX_IPC_SRCICC, icc.empty() ? 1 : icc.size());
        if (!icc.empty()) std::memcpy(profile.getDataPtr(), icc.data(), icc.size());

        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c) {
                // The last row does not exist in the shortened object, so writing it would run
                // past the pixels.
                if (o.shortPlane && c == 1 && y == h - 1) continue;
                std::uint16_t* dst =
                    reinterpret_cast<std::uint16_t*>(plane[c]->getDataPtr() + std::size_t(rowBytes) * y);
                // Splits interleaved pixels into planes: channel c of pixel x is sample 3x + c of
                // the row. Samples of both depths are converted to the scale of the 16-bit planes.
                for (int x = 0; x < w; ++x)
                    dst[x] = eight ? nxSample8ToPlane(rgb.ptr<std::uint8_t>(y)[3 * x + c])
                                   : nxSample16ToPlane(rgb.ptr<std::uint16_t>(y)[3 * x + c]);
            }

        // Has to come before the fields are set; whatever is not assigned below reaches the
        // program as zero.
        std::memset(rec, 0, sizeof(*rec));
        rec->runMode = static_cast<std::uint8_t>(o.mode);
        rec->status = 255;  // tells a run that never wrote its status
        // The record size can be made to disagree with the planes, which keep the image's real
        // size.
        rec->width = o.recordW >= 0 ? o.recordW : w;
        rec->height = o.recordH >= 0 ? o.recordH : h;
        rec->rowBytes = rowBytes;
        rec->depthCode = o.depth >= 0 ? o.depth : (eight ? 1 : 2);
        rec->layoutCode = o.layout;
        rec->param.filterRow = o.row;
        nxFieldWrite(rec->param.effectName, sizeof(rec->param.effectName), o.name.data(), o.name.size());
        // Applied in command-line order, so the last value given for a slot wins.
        for (const auto& v : o.values) rec->param.value[v.first] = v.second;
        for (const auto& t : o.texts)
            nxFieldWrite(rec->param.text[t.first], PIPARAM_TEXT_LEN, t.second.data(), t.second.size());
        rec->iccSize = o.recordIcc >= 0 ? o.recordIcc : static_cast<std::int32_t>(icc.size());
        // The program compares it with the id it is handed, to know the objects are this run's.
        rec->reserved = static_cast<std::int32_t>(o.recordHost >= 0 ? o.recordHost : ::getpid());
        // Must follow the last assignment to the record, because the small object receives its
        // first 300 bytes just once.
        if (shortParam) std::memcpy(shortParam->getDataPtr(), rec, shortBytes);

        // Plane data is followed by guard bytes; index count + 5 is the sixth byte after the
        // pixels. This comes after the pixels are in place, so it is the final state the program
        // meets.
        if (o.corruptGuard >= 0)
            plane[o.corruptGuard]->getDataPtr()[plane[o.corruptGuard]->getCount() + 5] = 0;
        if (o.staleLock) {
            // Makes the lock look as if it had been taken once by a process that has since ended.
            // It is written straight into the lock fields, as no living owner could leave this
            // state by locking normally.
            const pid_t gone = deadPid();
            info->lockWord = 1;
            info->recursionCount = 1;
            info->ownerPid = gone;
            info->ownerThread = static_cast<std::uint32_t>(gone);
        }
        // Taken by nxhost itself and given back only after the program has ended, so the program
        // meets a lock whose owner is alive.
        if (o.holdLock && nxipc::lock(info) != 0) {
            std::fprintf(stderr, "nxhost: cannot take the lock\n");
            return 3;
        }

        // The program gets its own path and no further argument. The cast is needed because
        // posix_spawn takes pointers to non-const characters.
        char* childArgv[] = {const_cast<char*>(o.program.c_str()), nullptr};
        std::vector<std::string> childEnv = hostEnvironment(!o.noHostId);
        std::vector<char*> envp;
        // The pointers lead into the strings of childEnv, so that vector must stay unchanged and
        // alive until posix_spawn has returned. The list ends with a null pointer.
        for (std::string& e : childEnv) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, o.program.c_str(), nullptr, nullptr, childArgv, envp.data());
        // posix_spawn returns the error number itself instead of setting errno, hence
        // strerror(spawned).
        if (spawned != 0) {
            std::fprintf(stderr, "nxhost: cannot start %s: %s\n", o.program.c_str(), std::strerror(spawned));
            return 3;
        }
        // _exit runs no destructors, so the channel objects are not removed by this process.
        if (o.dieAfterStart) ::_exit(0);
        int wstatus = 0;
        const double start = nxpMonotonicSeconds();
        bool stopped = false;
        // Polls every 10 ms so that the time limit can be checked between calls. waitpid gives 0
        // while the program runs, and an interrupted call is tried again. After the kill the loop
        // goes on until the program has been reaped; stopped keeps the signal from being sent
        // twice.
        for (;;) {
            const pid_t r = ::waitpid(child, &wstatus, WNOHANG);
            if (r == child) break;
            if (r < 0 && errno != EINTR) break;
            if (!stopped && nxpMonotonicSeconds() - start > o.timeout) {
                ::kill(child, SIGKILL);
                stopped = true;
            }
            ::usleep(10000);
        }
        // Released before lockWord is printed below, so the report shows the word after nxhost has
        // let go.
        if (o.holdLock) nxipc::unlock(info);
        // Brings back what the program wrote to the first 300 bytes; later fields keep the values
        // nxhost put there.
        if (shortParam) std::memcpy(rec, shortParam->getDataPtr(), shortBytes);

        // The exit code is printed as a signed byte, so a program that returned -1 is shown as -1
        // and not as 255.
        if (stopped)
            std::printf("exit timeout\n");
        else if (WIFEXITED(wstatus))
            std::printf("exit %d\n", static_cast<int>(static_cast<signed char>(WEXITSTATUS(wstatus))));
        else
            std::printf("exit signal %d\n", WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
        // Still 255 if the program ended without writing a status.
        std::printf("status %d\n", rec->status);
        // Text fields have a fixed size, so the measured length limits the output instead of
        // relying on a terminating zero.
        std::printf("message %.*s\n", static_cast<int>(nxFieldLength(rec->message, sizeof(rec->message))),
                    rec->message);
        std::printf("lockWord %u\n", info->lockWord);
        for (const std::string& n : channelNames()) std::printf("left %s\n", n.c_str());
        std::printf("filterRow %d\n", rec->param.filterRow);
        std::printf("effectName %.*s\n",
                    static_cast<int>(nxFieldLength(rec->param.effectName, sizeof(rec->param.effectName))),
                    rec->param.effectName);
        // 17 significant digits are enough to recover a double exactly, so printed values can be
        // compared with what was sent.
        for (int i = 0; i < PIPARAM_VALUES; ++i) std::printf("value%d %.17g\n", i, rec->param.value[i]);
        for (int k = 0; k < PIPARAM_TEXTS; ++k)
            std::printf("text%d %.*s\n", k,
                        static_cast<int>(nxFieldLength(rec->param.text[k], PIPARAM_TEXT_LEN)),
                        rec->param.text[k]);
        // Puts the report out before the image is written, so it is not lost if saving ends the
        // process.
        std::fflush(stdout);

        // An unwritten status of 255 falls under 2. A run stopped by the time limit becomes 3
        // whatever status it left.
        exitCode = rec->status == 0 ? 0 : rec->status == 1 ? 1 : 2;
        if (stopped) exitCode = 3;
        // With --write-always the planes are saved after a failure or a timeout too; a successful
        // save leaves the exit code as it is.
        if ((exitCode == 0 || o.writeAlways) && !o.output.empty()) {
            // Red, green, blue, as the module takes them.
            cv::Mat out(h, w, eight ? CV_8UC3 : CV_16UC3);
            // The reverse of the filling loop: plane c goes back to sample 3x + c, using the
            // image's own size rather than the one in the record.
            for (int y = 0; y < h; ++y)
                for (int c = 0; c < 3; ++c) {
                    const std::uint16_t* src = reinterpret_cast<const std::uint16_t*>(
                        plane[c]->getDataPtr() + std::size_t(rowBytes) * y);
                    for (int x = 0; x < w; ++x) {
                        if (eight)
                            out.ptr<std::uint8_t>(y)[3 * x + c] = nxPlaneToSample8(src[x]);
                        else
                            out.ptr<std::uint16_t>(y)[3 * x + c] = nxPlaneToSample16(src[x]);
                    }
                }
            // A host killed while writing must leave the earlier file whole: the module writes a
            // new file beside it and renames it into place.
            ImageIOInfo result{};
            // Describes the pixels of out without copying them, so out has to live until the save
            // has returned.
            result.width = w;
            result.height = h;
            result.rowBytes = static_cast<int>(out.step);
            result.bitsPerSample = eight ? 8 : 16;
            if (eight)
                result.pixels8 = out.data;
            else
                result.pixels16 = reinterpret_cast<unsigned short*>(out.data);
            // Stays null on success; a nonzero result and a thrown text both end up here as the
            // reason to print.
            const char* why = nullptr;
            try {
                if (nxImageSave(o.output.c_str(), &result, 0) != 0) why = "the file could not be written";
            } catch (const char* text) {
                why = text ? text : "the file could not be written";
            }
            if (why) {
                std::fprintf(stderr, "nxhost: cannot write %s: %s\n", o.output.c_str(), why);
                // A run with status 0 still ends in 3 when its image could not be saved.
                exitCode = 3;
            }
        }
    } catch (int code) {
        // By the time a handler runs, unwinding has destroyed the channels created so far and then
        // the turn.
        std::fprintf(stderr, "nxhost: channel failure %d\n", code);
        return 3;
    } catch (const std::exception& e) {
        // Also catches OpenCV errors and failed allocations, as both derive from std::exception.
        std::fprintf(stderr, "nxhost: %s\n", e.what());
        return 3;
    }
    return exitCode;
}
