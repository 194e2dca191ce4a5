// The window menu's update check and download (against a small HTTP server on 127.0.0.1) and its
// user guide.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "MyMainWindow.h"
#include "NxUpdateManager.h"
#include "nxpaths.h"
#include "windowfakes.h"

namespace {

// Answers each request with respond(socket, request) once its headers are in.
class HttpStub {
public:
    using Respond = std::function<void(QTcpSocket*, const QByteArray&)>;
    explicit HttpStub(Respond r) : m_respond(std::move(r)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request]() {
                    if (request->contains("\r\n\r\n")) return;
                    *request += s->readAll();
                    if (!request->contains("\r\n\r\n")) return;
                    ++requests;
                    m_respond(s, *request);
                });
            }
        });
    }
    QString url(const QString& path) const {
        return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;
    // Body bytes handed to the sockets so far.
    qint64 sent = 0;

private:
    QTcpServer m_server;
    Respond m_respond;
};

QByteArray head(qint64 length, const QByteArray& extra = QByteArray()) {
    QByteArray h = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + extra;
    if (length >= 0) h += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return h + "\r\n";
}

void answer(QTcpSocket* s, const QByteArray& body, const QByteArray& status = "200 OK") {
    s->write("HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
    s->disconnectFromHost();
}

// Writes the header, then body bytes as the socket drains (or one chunk every paceMs): up to
// total, or only the first stopAfter bytes and then nothing more (a stalled server). The bytes are
// those of data when it is given, else "x".
void stream(HttpStub* stub, QTcpSocket* s, const QByteArray& header, qint64 total, qint64 stopAfter = -1,
            const QByteArray& data = QByteArray(), int paceMs = 0) {
    s->write(header);
    const qint64 end = stopAfter < 0 ? total : stopAfter;
    auto at = std::make_shared<qint64>(0);
    const qint64 chunk = paceMs > 0 ? 128 << 10 : 256 << 10;
    auto pump = [stub, s, at, end, stopAfter, data, chunk, paceMs]() {
        while (*at < end && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)) {
            const qint64 n = std::min<qint64>(end - *at, chunk);
            s->write(data.isEmpty() ? QByteArray(int(n), 'x') : data.mid(int(*at), int(n)));
            *at += n;
            stub->sent += n;
            if (paceMs > 0) break;
        }
        if (*at == end && stopAfter < 0) s->disconnectFromHost();
    };
    if (paceMs > 0) {
        auto* timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, pump);
        timer->start(paceMs);
    } else {
        QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
    }
    pump();
}

// A zlib stream of megabytes of zeros, a few hundred KB long.
QByteArray deflatedZeros(int megabytes) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::vector<unsigned char> in(1 << 20, 0), out(1 << 16);
    QByteArray result;
    for (int i = 0; i <= megabytes; ++i) {
        z.next_in = in.data();
        z.avail_in = i < megabytes ? uInt(in.size()) : 0;
        const int flush = i < megabytes ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            result.append(reinterpret_cast<const char*>(out.data()), int(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return result;
}

long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Restarts the process's peak resident size from its present size.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

QByteArray description(const char* version, const QString& link = "http://127.0.0.1/x.dmg",
                       const QString& sha = QString()) {
    QByteArray d = QByteArray("<NuvexVistrel><version>") + version + "</version><link leopard_setup=\"" +
                   link.toUtf8() + "\"";
    if (!sha.isEmpty()) d += " leopard_setup_sha256=\"" + sha.toUtf8() + "\"";
    return d + "/><notes>Better blur.</notes></NuvexVistrel>";
}

// Runs a check and waits for its end; false when it never ended.
bool check(NxUpdateManager& m, bool automatic) {
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&m, &NxUpdateManager::checkFinished, &loop, [&]() {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m.doUpdate(automatic);
    if (!ended) loop.exec();
    return ended;
}

// Waits until the download ends; false when it never did.
bool downloadEnd(NxUpdateManager& m, int ms = 10000) {
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&m, &NxUpdateManager::downloadEnded, &loop, [&]() {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

void pointAt(const HttpStub& server) {
    QSettings().setValue("UPDATE_HOST", QString("127.0.0.1:%1").arg(server.port()));
    QSettings().setValue("UPDATE_PATH", "/updates/desc.xml");
}

// A home folder of its own, so downloads land in <home>/Downloads.
struct HomeGuard {
    HomeGuard() : oldHome(qgetenv("HOME")), oldConfig(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~HomeGuard() {
        qputenv("HOME", oldHome);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QString downloads() const { return home.path() + "/Downloads"; }
    QStringList files() const {
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir home;
    QByteArray oldHome, oldConfig;
};

}  // namespace

// Each case names the fault it guards against.
TEST(UpdateCheck, RepliesCorpus) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    const QByteArray bomb = deflatedZeros(256);
    enum Kind { Body, Missing, Stall, StallAfterHeaders, Streamed, StreamedDeclared, Inflating };
    struct Case {
        const char* fault;
        Kind kind;
        QByteArray body;
        const char* box;
        const char* text;
    } cases[] = {
        {"same version offered", Body, description("1.2.0"), "Updates Not Available", ""},
        {"1.10.0 compared as text", Body, description("1.10.0"), "Updates Available.", "V1.10.0"},
        {"1.2 taken as older than 1.2.0", Body, description("1.2"), "Updates Not Available", ""},
        {"a part of 2^31 read as latest", Body, description("1.2147483648.0"), "Updates Available.", ""},
        {"a part of 2^32 + 1 read as 1", Body, description("4294967297"), "Updates Available.", ""},
        {"a twenty-digit part read as latest", Body, description("1.99999999999999999999"),
         "Updates Available.", ""},
        {"a command in the version", Body, description("1.2.0; rm -rf /"), "Check For Update failed",
         "internal"},
        {"an empty version", Body, description(""), "Check For Update failed", "internal"},
        {"not XML", Body, "version 9", "Check For Update failed", "internal"},
        {"wrong root element gave no answer", Body, "<NuvexOther><version>9.0</version></NuvexOther>",
         "Check For Update failed", "internal"},
        {"reordered elements gave no answer", Body,
         "<NuvexVistrel><notes>n</notes><version>9.0</version></NuvexVistrel>", "Check For Update failed",
         "internal"},
        {"an empty root gave no answer", Body, "<NuvexVistrel/>", "Check For Update failed", "internal"},
        {"a newer version alone gave no answer", Body, "<NuvexVistrel><version>9.0</version></NuvexVistrel>",
         "Updates Available.", "download page"},
        {"a missing description", Missing, "", "Check For Update failed", "Not Found"},
        {"a silent server never answered", Stall, "", "Check For Update failed", "in time"},
        {"a server stalled after its headers never answered", StallAfterHeaders, "",
         "Check For Update failed", "in time"},
        {"a long answer was buffered whole", Streamed, "", "Check For Update failed", "larger than 64 KB"},
        {"a long declared answer was buffered whole", StreamedDeclared, "", "Check For Update failed",
         "larger than 64 KB"},
        {"a small compressed answer inflated whole", Inflating, bomb, "Check For Update failed",
         "larger than 64 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        HttpStub* stubPtr = nullptr;
        HttpStub server([&](QTcpSocket* s, const QByteArray&) {
            switch (c.kind) {
                case Body:
                    answer(s, c.body);
                    break;
                case Missing:
                    answer(s, "gone", "404 Not Found");
                    break;
                case Stall:
                    break;
                case StallAfterHeaders:
                    s->write(head(100));
                    break;
                case Streamed:
                    stream(stubPtr, s, head(-1), qint64(64) << 20);
                    break;
                case StreamedDeclared:
                    stream(stubPtr, s, head(qint64(64) << 20), qint64(64) << 20);
                    break;
                case Inflating:
                    s->write(head(-1, "Content-Encoding: deflate\r\n") + c.body);
                    s->disconnectFromHost();
                    break;
            }
        });
        stubPtr = &server;
        pointAt(server);
        prompt.texts.clear();
        prompt.answer = false;
        FakeHost host;
        NxUpdateManager m(&host);
        // Short only where the server never answers, so a busy machine cannot fail the others.
        m.m_checkTimeoutMs = c.kind == Stall || c.kind == StallAfterHeaders ? 300 : 20000;
        const long before = statusKb("VmRSS:");
        resetPeakMemory();
        EXPECT_TRUE(check(m, false));
        const long grown = statusKb("VmHWM:") - before;
        EXPECT_EQ(server.requests, 1);
        EXPECT_EQ(prompt.texts.size(), 1);
        if (prompt.texts.size() != 1) continue;
        EXPECT_TRUE(prompt.texts[0].startsWith(QString(c.box) + "|")) << prompt.texts[0].toStdString();
        EXPECT_TRUE(prompt.texts[0].contains(c.text)) << prompt.texts[0].toStdString();
        // Stopped early: neither read on to the end nor held in memory.
        EXPECT_LT(server.sent, qint64(32) << 20);
        if (before > 0) {
            EXPECT_LT(grown, 100 * 1024);
        }
    }
}

// Garbled descriptions (bytes lost, changed or added, tags renamed, elements moved): whatever the
// damage, a check the user asked for ends with one message.
TEST(UpdateCheck, GarbledDescriptionsAlwaysAnswer) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    const QByteArray good = description("1.3.0");
    std::mt19937 random(20261227);
    const char noise[] = "<>/=\".0123456789 &;aZ!?";
    QByteArray body;
    HttpStub server([&](QTcpSocket* s, const QByteArray&) { answer(s, body); });
    pointAt(server);
    FakeHost host;
    NxUpdateManager m(&host);
    for (int i = 0; i < 60; ++i) {
        body = good;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const int at = int(random() % body.size());
            switch (random() % 6) {
                case 4: {
                    // A tag renamed throughout: the document stays well formed.
                    static const char* const tags[] = {"NuvexVistrel", "version", "link", "notes"};
                    const QByteArray tag = tags[random() % 4];
                    QByteArray renamed = tag;
                    renamed[int(random() % tag.size())] = char('a' + random() % 26);
                    body.replace(tag, renamed);
                    break;
                }
                case 5: {
                    // Two elements change places.
                    const int v = body.indexOf("<version>"), ve = body.indexOf("</version>") + 10;
                    const int n = body.indexOf("<notes>"), ne = body.indexOf("</notes>") + 8;
                    if (v >= 0 && ve > v && n > ve && ne > n)
                        body = body.left(v) + body.mid(n, ne - n) + body.mid(ve, n - ve) +
                               body.mid(v, ve - v) + body.mid(ne);
                    break;
                }
                case 0:
                    body.truncate(at);
                    break;
                case 1:
                    body.remove(at, 1);
                    break;
                case 2:
                    body[at] = noise[random() % (sizeof(noise) - 1)];
                    break;
                default:
                    body.insert(at, noise[random() % (sizeof(noise) - 1)]);
                    break;
            }
            if (body.isEmpty()) body = "<";
        }
        prompt.texts.clear();
        ASSERT_TRUE(check(m, false)) << body.toStdString();
        EXPECT_EQ(prompt.texts.size(), 1) << body.toStdString();
    }
}

TEST(UpdateCheck, ClosingDuringACheckShowsNothing) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    HttpStub server([](QTcpSocket*, const QByteArray&) {});  // never answers
    pointAt(server);
    FakeHost host;
    auto m = std::make_unique<NxUpdateManager>(&host);
    m->doUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return server.requests == 1; }, 5000));
    m.reset();
    EXPECT_TRUE(prompt.texts.isEmpty()) << prompt.texts.join(" / ").toStdString();
}

TEST(UpdateCheck, AutomaticCheckNeedsTheSettingAndRunsOnceADay) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    HttpStub server([](QTcpSocket* s, const QByteArray&) { answer(s, description("1.2.0")); });
    pointAt(server);
    FakeHost host;
    NxUpdateManager m(&host);
    m.doUpdate(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(QSettings().contains("LAST_AUTOUPD"));

    QSettings().setValue("ENABLE_AUTOUPD", 1);
    ASSERT_TRUE(check(m, true));
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString(), QDate::currentDate().toString("yyyyMMdd"));
    EXPECT_TRUE(prompt.texts.isEmpty());  // silent when nothing is new
    m.doUpdate(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 1);
}

TEST(UpdateCheck, DescriptionComesOverHttpsFromTheSetting) {
    SettingsGuard settings;
    EXPECT_EQ(NxUpdateManager::descriptionUrl().scheme(), "https");
    QSettings().setValue("UPDATE_HOST", "updates.example.org");
    QSettings().setValue("UPDATE_PATH", "/v/desc.xml");
    EXPECT_EQ(NxUpdateManager::descriptionUrl().toString(), "https://updates.example.org/v/desc.xml");
    QSettings().setValue("UPDATE_HOST", "127.0.0.1:8080");
    EXPECT_EQ(NxUpdateManager::descriptionUrl().scheme(), "http");
}

namespace {

// One offered update served by a local server: the description, then the installer.
struct DownloadBench {
    explicit DownloadBench(QByteArray installer, const char* sha = nullptr)
        : payload(std::move(installer)),
          checksum(sha ? QString(sha) : QString()),
          server([this](QTcpSocket* s, const QByteArray& request) {
              if (request.startsWith("GET /updates/")) {
                  answer(s, described.isEmpty() ? description("1.3.0", link, checksum) : described);
              } else if (onInstaller) {
                  onInstaller(s);
              } else {
                  s->write(head(payload.size(),
                                "Content-Disposition: attachment; filename=\"../../run-me.sh\"\r\n"));
                  stream(&server, s, QByteArray(), payload.size(), -1, payload, pace);
              }
          }) {
        pointAt(server);
        link = server.url("/files/NuvexVistrel%201.3.0.dmg");
        prompt.answer = true;
        manager.m_checkTimeoutMs = 5000;
    }
    // Checks by hand and says yes to the download.
    void start() { ASSERT_TRUE(check(manager, false)); }

    HomeGuard home;
    SettingsGuard settings;
    RecordingPrompt prompt;
    QByteArray payload;
    QString checksum, link;
    // The description to answer with instead of the one of link and checksum.
    QByteArray described;
    std::function<void(QTcpSocket*)> onInstaller;
    // Qt reports download progress at most every 100 ms: a paced body shows steps.
    int pace = 0;
    HttpStub server;
    FakeHost host;
    NxUpdateManager manager{&host};
};

}  // namespace

TEST(UpdateDownload, ProgressThenSavedUnderItsOwnNameAndNeverOpened) {
    QByteArray installer(1 << 20, '\0');
    for (int i = 0; i < installer.size(); ++i) installer[i] = char(i * 7 + (i >> 12));
    const QByteArray sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
    DownloadBench b(installer, sha.constData());
    b.pace = 150;
    QList<int> values;
    QString title, label;
    QSize size;
    b.start();
    ASSERT_TRUE(b.manager.m_downloading);
    ASSERT_NE(b.manager.m_progressDialog, nullptr);
    QProgressDialog* dialog = b.manager.m_progressDialog;
    title = dialog->windowTitle();
    label = dialog->labelText();
    size = dialog->size();
    QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                     [&](int v) { values << v; });
    ASSERT_TRUE(downloadEnd(b.manager));

    EXPECT_EQ(title, "Download In Progress");
    EXPECT_EQ(label, "Downloading NuvexVistrel 1.3.0.dmg ...");
    EXPECT_EQ(size, QSize(400, 80));
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }));
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_EQ(b.manager.m_progressDialog, nullptr);

    // Saved in the download folder under the program's name, not the reply's, and not runnable.
    ASSERT_EQ(b.home.files(), QStringList{"nuvexvistrel-V1.3.0-update.dmg"});
    const QString saved = b.home.downloads() + "/nuvexvistrel-V1.3.0-update.dmg";
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == installer);
    EXPECT_FALSE(QFileInfo(saved).isExecutable());
    EXPECT_EQ(b.manager.m_installFile, saved);
    ASSERT_EQ(b.prompt.texts.size(), 2);  // the offer, then where it lies
    EXPECT_TRUE(b.prompt.texts[1].startsWith("Download completed|"));
    EXPECT_TRUE(b.prompt.texts[1].contains(saved)) << b.prompt.texts[1].toStdString();

    // A second download of the same update keeps the first file.
    b.start();
    ASSERT_TRUE(downloadEnd(b.manager));
    EXPECT_EQ(b.home.files(),
              (QStringList{"(2) nuvexvistrel-V1.3.0-update.dmg", "nuvexvistrel-V1.3.0-update.dmg"}));
}

TEST(UpdateDownload, RefusedDownloadsLeaveNothing) {
    enum Kind { BadChecksum, DeclaredTooLarge, StreamedTooLarge, Failing };
    struct Case {
        const char* fault;
        Kind kind;
        const char* text;
    } cases[] = {
        {"a file unlike its checksum kept", BadChecksum, "checksum"},
        {"a declared size over the limit fetched", DeclaredTooLarge, "larger than 1 MB"},
        {"a body over the limit fetched", StreamedTooLarge, "larger than 1 MB"},
        {"a failed download reported as saved", Failing, "Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        DownloadBench b(QByteArray(100000, 'u'), c.kind == BadChecksum ? "00ff" : nullptr);
        b.manager.m_maxDownloadBytes = 1 << 20;
        b.onInstaller = [&](QTcpSocket* s) {
            if (c.kind == DeclaredTooLarge)
                stream(&b.server, s, head(qint64(64) << 20), qint64(64) << 20);
            else if (c.kind == StreamedTooLarge)
                stream(&b.server, s, head(-1), qint64(64) << 20);
            else if (c.kind == Failing)
                answer(s, "no", "404 Not Found");
            else
                answer(s, b.payload);
        };
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|")) << b.prompt.texts[1].toStdString();
        EXPECT_TRUE(b.prompt.texts[1].contains(c.text)) << b.prompt.texts[1].toStdString();
        EXPECT_TRUE(b.home.files().isEmpty()) << b.home.files().join(",").toStdString();
        EXPECT_FALSE(b.manager.m_downloading);
        EXPECT_LT(b.server.sent, qint64(32) << 20);
    }
}

TEST(UpdateDownload, OnlyHttpsAddressesAreFetched) {
    for (const char* link : {"http://example.com/u.dmg", "file:///etc/passwd", "", "ftp://127.0.0.1/u.dmg"}) {
        SCOPED_TRACE(link);
        DownloadBench b(QByteArray("u"));
        b.link = link;
        b.start();
        EXPECT_EQ(b.server.requests, 1);  // the description only
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|"));
        EXPECT_TRUE(b.prompt.texts[1].contains("not an https address"));
        EXPECT_FALSE(b.manager.m_downloading);
        EXPECT_TRUE(b.home.files().isEmpty());
    }

    // Nor is a redirect to plain http followed.
    DownloadBench b(QByteArray("u"));
    b.onInstaller = [](QTcpSocket* s) {
        s->write("HTTP/1.1 302 Found\r\nLocation: http://example.com/u.dmg\r\nContent-Length: 0\r\n\r\n");
    };
    b.start();
    ASSERT_TRUE(downloadEnd(b.manager));
    ASSERT_EQ(b.prompt.texts.size(), 2);
    EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|"));
    EXPECT_TRUE(b.prompt.texts[1].contains("redirected to an address that is not https"))
        << b.prompt.texts[1].toStdString();
    EXPECT_TRUE(b.home.files().isEmpty());
}

TEST(UpdateDownload, AnOfferWithoutItsLinkFetchesNoEarlierOne) {
    DownloadBench b(QByteArray("u"));
    b.prompt.answer = false;
    b.start();
    b.described = "<NuvexVistrel><version>1.4.0</version><other/></NuvexVistrel>";
    b.prompt.answer = true;
    b.prompt.texts.clear();
    b.start();
    EXPECT_EQ(b.server.requests, 2);  // the two descriptions only
    ASSERT_EQ(b.prompt.texts.size(), 2) << b.prompt.texts.join(" / ").toStdString();
    EXPECT_TRUE(b.prompt.texts[1].contains("not an https address"));
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_TRUE(b.home.files().isEmpty());
}

TEST(UpdateDownload, CancelStopsSilentlyAndRemovesThePartialFile) {
    DownloadBench b{QByteArray()};
    b.onInstaller = [&](QTcpSocket* s) {
        stream(&b.server, s, head(4 << 20), 4 << 20, 512 << 10, QByteArray(), 150);
    };
    b.start();
    ASSERT_NE(b.manager.m_progressDialog, nullptr);
    QProgressDialog* dialog = b.manager.m_progressDialog;
    QEventLoop loop;
    QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, &loop, [&](int v) {
        if (v > 0) loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_GT(dialog->value(), 0);
    dialog->findChild<QPushButton*>()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_EQ(b.manager.m_downloadReply, nullptr);
    EXPECT_TRUE(b.home.files().isEmpty()) << b.home.files().join(",").toStdString();
    EXPECT_EQ(b.prompt.texts.size(), 1);  // the offer only: a cancel says nothing

    // A check by hand afterwards starts a new check.
    b.prompt.answer = false;
    ASSERT_TRUE(check(b.manager, false));
    EXPECT_EQ(b.prompt.texts.size(), 2);
    EXPECT_TRUE(b.prompt.texts[1].startsWith("Updates Available.|"));
}

TEST(UpdateDownload, ProgressValues) {
    FakeHost host;
    NxUpdateManager m(&host);
    m.m_progressDialog = new QProgressDialog;
    m.m_progressDialog->setAutoReset(false);
    struct Case {
        qint64 done, total;
        int value;
    } cases[] = {{50, 100, 50}, {1, 3, 33},      {2, 3, 66}, {5, -1, 100},
                 {0, 0, 100},   {200, 100, 100}, {0, 100, 0}};
    for (const Case& c : cases) {
        m.autoUpd_Progress(c.done, c.total);
        EXPECT_EQ(m.m_progressDialog->value(), c.value) << c.done << "/" << c.total;
    }
}

namespace {

// A small window over the test filters.
struct SmallWindow {
    SmallWindow() : planes(64, 48) {
        std::memset(&record, 0, sizeof(record));
        qputenv("NX_FILTERS_DIR", NX_WINDOW_TEST_FILTERS);
        qputenv("NX_PLUGINS_DIR", NX_PLUGINS_BUILD_DIR);
        window.reset(new MyMainWindow(planes.p(0), planes.p(1), planes.p(2), 128, 64, 48, 0x10, &record));
    }
    HostPlanes planes;
    piParam record;
    std::unique_ptr<MyMainWindow> window;
};

// Stands in for the desktop's viewer of files.
class Viewer : public QObject {
    Q_OBJECT
public:
    Viewer() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~Viewer() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

TEST(UpdateDownload, ExitAsksWhileDownloadingAndStopsOnYes) {
    DownloadBench b{QByteArray()};
    b.onInstaller = [&](QTcpSocket* s) { stream(&b.server, s, head(4 << 20), 4 << 20, 256 << 10); };
    SmallWindow w;
    MyMainWindow& window = *w.window;
    ASSERT_NE(window.m_updateManager, nullptr);
    b.prompt.answer = true;
    ASSERT_TRUE(check(*window.m_updateManager, false));
    ASSERT_TRUE(window.m_updateManager->m_downloading);

    b.prompt.texts.clear();
    b.prompt.answer = false;
    window.cancelClicked();
    ASSERT_EQ(b.prompt.texts.size(), 1);
    EXPECT_TRUE(b.prompt.texts[0].startsWith("Downloading updates|The plug-in is downloading updates"));
    EXPECT_EQ(window.resultCode, -1);  // still open
    EXPECT_TRUE(window.m_updateManager->m_downloading);

    // A check by hand meanwhile only says that a download runs.
    b.prompt.texts.clear();
    ASSERT_TRUE(check(*window.m_updateManager, false));
    ASSERT_EQ(b.prompt.texts.size(), 1);
    EXPECT_TRUE(b.prompt.texts[0].startsWith("Download already started|"));

    b.prompt.answer = true;
    window.cancelClicked();
    EXPECT_EQ(window.resultCode, 1);
    EXPECT_FALSE(window.m_updateManager->m_downloading);
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.home.files().isEmpty());
}

TEST(UserGuide, OpensTheShippedGuideOrSaysWhereItIs) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    SmallWindow w;
    const QString guide = NXPaths::dataDir() + "/Docs/UsersGuide.html";
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << guide.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* topic : {"masks", "Presets", "host editor", "Lens", "Bokeh", "focal plane", "<b>Show</b>"})
        EXPECT_TRUE(text.contains(topic)) << topic;
    // The window has no trimap view, and keep and cut strokes are the mask as painted.
    for (const char* untrue : {"Trimap", "Ctrl+3", "edge-aware", "soft mask from your strokes"})
        EXPECT_FALSE(text.contains(untrue)) << untrue;

    {
        Viewer viewer;
        QMetaObject::invokeMethod(w.window.get(), "getUserGuide");
        ASSERT_EQ(viewer.opened.size(), 1);
        EXPECT_EQ(viewer.opened[0], QUrl::fromLocalFile(guide));
        EXPECT_TRUE(prompt.texts.isEmpty());
    }
    // The offscreen desktop has no viewer: the message names the guide.
    QMetaObject::invokeMethod(w.window.get(), "getUserGuide");
    ASSERT_EQ(prompt.texts.size(), 1);
    EXPECT_TRUE(prompt.texts[0].startsWith("Users Guide|<h3>No Viewer For The Users Guide</h3>"));
    EXPECT_TRUE(prompt.texts[0].contains(guide)) << prompt.texts[0].toStdString();
}

#include "test_update.moc"
