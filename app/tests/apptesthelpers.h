#pragma once
// Helpers of the program's tests: running a program with its own environment and reading its
// output, and a per-test identity for the shared-memory channels.
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

struct RunResult {
    int exitCode = -1000;  // the process's exit code as a signed byte, as main returned it
    std::string output;    // standard output and error together
    std::map<std::string, std::string> fields;  // "key value" lines of the output

    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
    std::string field(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string("<none>") : it->second;
    }
};

// Runs argv with the current environment plus `env`, waits, and collects its output.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// The id of a process that has ended (and been waited for).
pid_t exitedPid();

// A user name for the channel folder that no other test process uses.
std::string uniqueChannelUser(const char* tag);
// Removes the channel folder of that user name.
void removeChannelFolder(const std::string& user);

#ifdef NX_FILTER_SOURCES
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The shipped filters' names in the order the program lists them (its rows).
inline QStringList shippedFilterNames() {
    QStringList names;
    const QRegularExpression re("NX\\.filtername\\s*=\\s*\"([^\"]*)\"");
    for (const QFileInfo& f : QDir(NX_FILTER_SOURCES).entryInfoList({"*.js"}, QDir::Files)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto m = re.match(QString::fromUtf8(file.readAll()));
        if (m.hasMatch()) names << m.captured(1);
    }
    names.sort();
    return names;
}
#endif
