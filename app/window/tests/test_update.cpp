// The window menu's update check and download (against a small HTTP server on 127.0.0.1) and its
// user guide.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMetaEnum>
#include <QPointer>
#include <QMessageBox>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "MyMainWindow.h"
#include "NxLocale.h"
#include "NxUpdateManager.h"
#include "nxpaths.h"
#include "windowfakes.h"

// Readable failures for Qt's texts.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// These overloads stand outside the unnamed namespace because the test library finds PrintTo by
// the namespace of the argument's type, and QString and QUrl are in the global one.
void PrintTo(const QUrl& u, std::ostream* os) { *os << u.toString().toStdString(); }

namespace {

// Answers each request with respond(socket, request) once its headers are in.
class HttpStub {
public:
    using Respond = std::function<void(QTcpSocket*, const QByteArray&)>;
    // Port 0 lets the system pick a free port, so servers of several tests cannot collide; url()
    // and port() tell which one it was. The work is done in slots on the test's own thread, so the
    // server answers only while an event loop runs.
    explicit HttpStub(Respond r) : m_respond(std::move(r)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // One buffer per connection, shared with the slot, because a request can arrive in
                // several pieces. The responder is called once, when the blank line that ends the
                // headers has come; the check before reading ignores anything that arrives after
                // it.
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

// A negative length leaves Content-Length out, so the client learns the end of the body from the
// closing connection. `extra` has to be whole header lines with their own line ends, since the
// final blank line follows directly.
QByteArray head(qint64 length, const QByteArray& extra = QByteArray()) {
    QByteArray h = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + extra;
    if (length >= 0) h += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return h + "\r\n";
}

// disconnectFromHost closes the socket after the pending bytes have been written, so the whole
// answer still goes out.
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
    // With stopAfter given, the pump stops there and leaves the connection open. A total of 4 <<
    // 20 with a stop at 512 << 10 is a server that sends an eighth of the body it declared and
    // then goes silent.
    const qint64 end = stopAfter < 0 ? total : stopAfter;
    // Shared because the pump is copied into a signal connection and is also called directly at
    // the end; both copies have to advance the same position.
    auto at = std::make_shared<qint64>(0);
    const qint64 chunk = paceMs > 0 ? 128 << 10 : 256 << 10;
    auto pump = [stub, s, at, end, stopAfter, data, chunk, paceMs]() {
        // No more than about 1 MB is left waiting in the socket. That keeps `sent` close to what
        // the client has really taken, and the tests rely on it to show that a client stopped
        // reading early.
        while (*at < end && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)) {
            const qint64 n = std::min<qint64>(end - *at, chunk);
            s->write(data.isEmpty() ? QByteArray(int(n), 'x') : data.mid(int(*at), int(n)));
            *at += n;
            stub->sent += n;
            // A paced body gets one chunk of 128 KB for each tick. A 1 MB installer at 150 ms is
            // eight chunks, the first sent at once, so it takes about one second.
            if (paceMs > 0) break;
        }
        if (*at == end && stopAfter < 0) s->disconnectFromHost();
    };
    if (paceMs > 0) {
        // A child of the socket, so the timer stops with it and cannot pump into a deleted socket.
        auto* timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, pump);
        timer->start(paceMs);
    } else {
        // Unpaced, the next chunks are driven by the socket itself: each time bytes have left, the
        // pump refills it up to the limit.
        QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
    }
    pump();
}

// A zlib stream of megabytes of zeros, a few hundred KB long.
QByteArray deflatedZeros(int megabytes) {
    z_stream z;
    // zlib needs its allocator fields set before deflateInit; zeroed ones select its default
    // allocators.
    std::memset(&z, 0, sizeof(z));
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::vector<unsigned char> in(1 << 20, 0), out(1 << 16);
    QByteArray result;
    // Runs once more than there are megabytes: the last turn feeds no input and asks zlib to
    // finish the stream.
    for (int i = 0; i <= megabytes; ++i) {
        z.next_in = in.data();
        z.avail_in = i < megabytes ? uInt(in.size()) : 0;
        const int flush = i < megabytes ? Z_NO_FLUSH : Z_FINISH;
        // An output buffer that was filled completely may mean that more is waiting, so deflate is
        // called again until it leaves room. The bytes appended are the buffer size minus the room
        // left.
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

// Returns the number behind the key in kilobytes; std::stol skips the blanks before it and stops
// at the unit after it. Where the file or the key does not exist the result is -1, and the caller
// then leaves out its memory check.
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
    // The version goes in unescaped, so a test can place broken or hostile text there. An empty
    // checksum leaves the attribute out altogether, which differs from an attribute that is
    // present and empty.
    QByteArray d = QByteArray("<NuvexVistrel><version>") + version + "</version><link leopard_setup=\"" +
                   link.toUtf8() + "\"";
    if (!sha.isEmpty()) d += " leopard_setup_sha256=\"" + sha.toUtf8() + "\"";
    return d + "/><notes>Better blur.</notes></NuvexVistrel>";
}

// Runs a check and waits for its end; false when it never ended.
bool check(NxUpdateManager& m, bool automatic) {
    QEventLoop loop;
    bool ended = false;
    // The loop is the context object, so the connection ends with this function. Otherwise a later
    // check on the same manager would write to a variable that no longer exists.
    QObject::connect(&m, &NxUpdateManager::checkFinished, &loop, [&]() {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m.doUpdate(automatic);
    // The check may already have ended inside doUpdate. A quit() before exec() has no effect, so
    // entering the loop then would wait for the ten-second timer.
    if (!ended) loop.exec();
    return ended;
}

// Waits until the download ends; false when it never did.
bool downloadEnd(NxUpdateManager& m, int ms = 10000) {
    // Listens from the moment it is called, so it has to follow the start of a download with no
    // event loop in between: an end signalled earlier is not noticed, and the wait then runs into
    // its limit and returns false.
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
    // Writes to the program's settings, so callers hold a SettingsGuard. The responders recognise
    // the description request by the /updates/ at the start of this path.
    QSettings().setValue("UPDATE_HOST", QString("127.0.0.1:%1").arg(server.port()));
    QSettings().setValue("UPDATE_PATH", "/updates/desc.xml");
}

// A home folder and a temporary folder of their own, so downloads land in <home>/Downloads and
// what Install puts in the temporary folder can be seen.
struct HomeGuard {
    // The two temporary folders are declared first and are therefore created before TMPDIR is
    // changed, outside the redirected folder. XDG_CONFIG_HOME is removed because it would take
    // precedence over HOME for the settings and lead out of the test's folder.
    HomeGuard() : oldHome(qgetenv("HOME")), oldConfig(qgetenv("XDG_CONFIG_HOME")), oldTmp(qgetenv("TMPDIR")) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("TMPDIR", tmp.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~HomeGuard() {
        qputenv("HOME", oldHome);
        // An empty saved value stands for a variable that was not set, so it is removed again
        // instead of being left behind as an empty string.
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QString downloads() const { return home.path() + "/Downloads"; }
    QStringList files() const {
        // Hidden files are included because a partial download might have a name with a leading
        // dot, and System because Qt lists dangling links under it.
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Every file, link and folder under the home and the temporary folder, relative to them.
    QStringList everything() const {
        QStringList all;
        for (const QTemporaryDir* d : {&home, &tmp}) {
            // Links are listed but not entered, since FollowSymlinks is not given: a linked folder
            // shows as one entry. Paths come out as "~/Downloads" or "tmp/name", free of the
            // random folder names, so a test can compare whole lists.
            QDirIterator it(d->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) all << (d == &home ? "~" : "tmp") + it.next().mid(d->path().size());
        }
        // The iterator gives no fixed order; sorting makes the list comparable with a literal one.
        all.sort();
        return all;
    }
    QTemporaryDir home, tmp;
    QByteArray oldHome, oldConfig, oldTmp;
};

QByteArray patterned(int size) {
    QByteArray bytes(size, '\0');
    // i * 31 alone repeats every 256 bytes. Adding i >> 9 changes the sequence every 512 bytes, so
    // neighbouring blocks that are swapped or lost change the contents.
    for (int i = 0; i < size; ++i) bytes[i] = char(i * 31 + (i >> 9));
    return bytes;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives a marker text instead of an empty array, so that it is
    // not mistaken for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// Each case names the fault it guards against.
TEST(UpdateCheck, RepliesCorpus) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    const QByteArray bomb = deflatedZeros(256);
    enum Kind { Body, Missing, Stall, StallAfterHeaders, Streamed, StreamedDeclared, Inflating };
    // `box` is the title the message must start with and `text` something it must contain; an
    // empty text fits any message. The version rows compare with a running 1.2.0: parts count as
    // numbers, so 1.10.0 is newer, a missing part counts as zero, so 1.2 is the same, and parts
    // too large for an integer must still come out as newer.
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
        // The responder needs the server's address, but the lambda is made before the server
        // exists. The pointer is filled in right after construction, before an event loop can
        // deliver a request.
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
                    // Promises 100 bytes and sends none, so the client has its headers and waits
                    // for the body.
                    s->write(head(100));
                    break;
                case Streamed:
                    stream(stubPtr, s, head(-1), qint64(64) << 20);
                    break;
                case StreamedDeclared:
                    stream(stubPtr, s, head(qint64(64) << 20), qint64(64) << 20);
                    break;
                case Inflating:
                    // No length is declared, so a client cannot refuse by size beforehand: the
                    // small body that swells to 256 MB has to be stopped while it is being
                    // unpacked.
                    s->write(head(-1, "Content-Encoding: deflate\r\n") + c.body);
                    s->disconnectFromHost();
                    break;
            }
        });
        stubPtr = &server;
        pointAt(server);
        prompt.texts.clear();
        // An offer is declined here, since this test looks at the check alone and no download is
        // to start.
        prompt.answer = false;
        FakeHost host;
        NxUpdateManager m(&host);
        // Short only where the server never answers, so a busy machine cannot fail the others.
        m.m_checkTimeoutMs = c.kind == Stall || c.kind == StallAfterHeaders ? 300 : 20000;
        // The peak is reset right after the present size is read, so the later peak minus `before`
        // is what the check itself added.
        const long before = statusKb("VmRSS:");
        resetPeakMemory();
        EXPECT_TRUE(check(m, false));
        const long grown = statusKb("VmHWM:") - before;
        EXPECT_EQ(server.requests, 1);
        EXPECT_EQ(prompt.texts.size(), 1);
        // Goes on with the next case, because the reads below would index into an empty list.
        if (prompt.texts.size() != 1) continue;
        EXPECT_TRUE(prompt.texts[0].startsWith(QString(c.box) + "|")) << prompt.texts[0].toStdString();
        EXPECT_TRUE(prompt.texts[0].contains(c.text)) << prompt.texts[0].toStdString();
        // Stopped early: neither read on to the end nor held in memory.
        EXPECT_LT(server.sent, qint64(32) << 20);
        if (before > 0) {
            // The limit of 100 MB lies well below the 256 MB of the unpacked answer. A `before` of
            // -1 means that the memory figures cannot be read here, and the comparison is skipped.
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
    // A fixed seed, so the sixty damaged descriptions are the same in each run and a failure can
    // be repeated. The failing body is printed with the message.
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
                    // Changes one letter and then replaces the name throughout, opening and
                    // closing tag alike. The new letter can happen to equal the old one, and the
                    // body then stays as it was.
                    renamed[int(random() % tag.size())] = char('a' + random() % 26);
                    body.replace(tag, renamed);
                    break;
                }
                case 5: {
                    // Two elements change places.
                    const int v = body.indexOf("<version>"), ve = body.indexOf("</version>") + 10;
                    const int n = body.indexOf("<notes>"), ne = body.indexOf("</notes>") + 8;
                    // The 10 and 8 added above are the lengths of the end tags. An end tag that is
                    // not found gives -1 + 10 = 9 or -1 + 8 = 7, which lies before its start tag,
                    // so damaged bodies fail these comparisons and are left alone.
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
                    // One is taken from the array's size to leave out the closing zero character.
                    body[at] = noise[random() % (sizeof(noise) - 1)];
                    break;
                default:
                    body.insert(at, noise[random() % (sizeof(noise) - 1)]);
                    break;
            }
            // The next edit takes a random position modulo the length, so the body must not be
            // empty.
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
    // Held by pointer so that the test can destroy the manager while its check is still running.
    auto m = std::make_unique<NxUpdateManager>(&host);
    m->doUpdate(false);
    // Waits until the server has the request; otherwise the manager might be destroyed before the
    // check was really on its way. Destroying it must then not report the broken connection as a
    // failed check.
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
    // Without ENABLE_AUTOUPD the automatic check must not ask the server, nor record today's date:
    // a recorded date would use up the day's check before the user turns the setting on.
    m.doUpdate(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(QSettings().contains("LAST_AUTOUPD"));

    QSettings().setValue("ENABLE_AUTOUPD", 1);
    ASSERT_TRUE(check(m, true));
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString(), QDate::currentDate().toString("yyyyMMdd"));
    EXPECT_TRUE(prompt.texts.isEmpty());  // silent when nothing is new
    // Same day, date already recorded: the request count stays at one. The earlier silent answer
    // shows that an automatic check tells nothing when there is no newer version.
    m.doUpdate(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 1);
}

TEST(UpdateCheck, ARedirectedDescriptionIsFollowedAFewTimes) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    struct Case {
        // Two redirects are within the limit of three and lead to the offer; four exceed it.
        int hops;
        const char* box;
        const char* text;
    } cases[] = {{2, "Updates Available.", "V1.3.0"}, {4, "Check For Update failed", "more than 3 times"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hops);
        HttpStub* stubPtr = nullptr;
        HttpStub server([&](QTcpSocket* s, const QByteArray& request) {
            // The request line "GET /r/2/d.xml" split at its slashes has the remaining hops in the
            // third piece. At 0 the description is served, else the client is sent to the same
            // path with one hop less.
            const int left = request.split('/').value(2).toInt();
            if (left == 0) return answer(s, description("1.3.0"));
            s->write("HTTP/1.1 301 Moved\r\nConnection: close\r\nLocation: " +
                     stubPtr->url(QString("/r/%1/d.xml").arg(left - 1)).toUtf8() +
                     "\r\nContent-Length: 5\r\n\r\nmoved");
            s->disconnectFromHost();
        });
        stubPtr = &server;
        QSettings().setValue("UPDATE_HOST", QString("127.0.0.1:%1").arg(server.port()));
        QSettings().setValue("UPDATE_PATH", QString("/r/%1/d.xml").arg(c.hops));
        prompt.texts.clear();
        FakeHost host;
        NxUpdateManager m(&host);
        EXPECT_TRUE(check(m, false));
        ASSERT_EQ(prompt.texts.size(), 1);
        EXPECT_TRUE(prompt.texts[0].startsWith(QString(c.box) + "|")) << prompt.texts[0].toStdString();
        EXPECT_TRUE(prompt.texts[0].contains(c.text)) << prompt.texts[0].toStdString();
    }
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
    // The server's answer is decided at request time from the members, so a test may set link,
    // described, onRequest or onInstaller after construction. The description comes first, then
    // onRequest, then onInstaller, and without these the payload itself.
    explicit DownloadBench(QByteArray installer, const char* sha = nullptr)
        : payload(std::move(installer)),
          checksum(sha ? QString(sha) : QString()),
          server([this](QTcpSocket* s, const QByteArray& request) {
              if (request.startsWith("GET /updates/")) {
                  answer(s, described.isEmpty() ? description("1.3.0", link, checksum) : described);
              } else if (onRequest) {
                  onRequest(s, request);
              } else if (onInstaller) {
                  onInstaller(s);
              } else {
                  // The server suggests a name with a path in it. The tests expect the name from
                  // the address instead, so this header must have no effect on what is written.
                  s->write(head(payload.size(),
                                "Content-Disposition: attachment; filename=\"../../run-me.sh\"\r\n"));
                  // The header has been written by the line before, so an empty one is passed here
                  // and the body follows directly.
                  stream(&server, s, QByteArray(), payload.size(), -1, payload, pace);
              }
          }) {
        pointAt(server);
        // Can be set only now, because it contains the port the server was given. The %20 becomes
        // the blank in the file name that the messages and folders show.
        link = server.url("/files/NuvexVistrel%201.3.0.dmg");
        prompt.answer = true;
        manager.m_checkTimeoutMs = 5000;
    }
    // Checks by hand and says yes to the download.
    void start() { ASSERT_TRUE(check(manager, false)); }

    // Declared first, so the home folder is redirected before the settings and the manager come
    // into being, and is restored after they are gone.
    HomeGuard home;
    SettingsGuard settings;
    RecordingPrompt prompt;
    QByteArray payload;
    // Read by the server's answer together with the payload, so these stand above the server and
    // outlive it.
    QString checksum, link;
    // The description to answer with instead of the one of link and checksum.
    QByteArray described;
    std::function<void(QTcpSocket*)> onInstaller;
    std::function<void(QTcpSocket*, const QByteArray&)> onRequest;
    // Qt reports download progress at most every 100 ms: a paced body shows steps.
    int pace = 0;
    HttpStub server;
    FakeHost host;
    // Declared last and so destroyed first: a download still running is ended while the server,
    // host and prompt exist.
    NxUpdateManager manager{&host};
};

}  // namespace

TEST(UpdateDownload, ProgressThenTheCompletedBoxWhoseCancelLeavesNothing) {
    QByteArray installer(1 << 20, '\0');
    for (int i = 0; i < installer.size(); ++i) installer[i] = char(i * 7 + (i >> 12));
    const QByteArray sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
    DownloadBench b(installer, sha.constData());
    // Slow enough for Qt to report steps between 0 and 100; an unpaced local transfer could jump
    // straight to the end and fail the check for a value in between.
    b.pace = 150;
    QList<int> values;
    QString title, label;
    QSize size;
    b.start();
    // The offer has been answered inside check(), so the download has begun when start() returns,
    // and its dialog can be examined before more data is processed.
    ASSERT_TRUE(b.manager.m_downloading);
    ASSERT_NE(b.manager.m_progressDialog, nullptr);
    QProgressDialog* dialog = b.manager.m_progressDialog;
    // Title, label and size are copied now, because the dialog is gone once the download has
    // ended.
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
    // The bar may stand still but must not go back, it must end at 100, and it must have shown at
    // least one value in between.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }));
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_EQ(b.manager.m_progressDialog, nullptr);

    // The offer, then the box with Install (the default), Save and Cancel.
    ASSERT_EQ(b.prompt.texts.size(), 2);
    EXPECT_EQ(
        b.prompt.texts[1],
        "Download completed|The update NuvexVistrel 1.3.0.dmg is completely downloaded. \nClick Install "
        "button to exit the plug-in and install the update, \nor click Save button to save the file "
        "and install at a later time.");
    // The recorder writes a choice as its buttons joined by a slash, then @ and the index of the
    // default one. `choose` was left empty, which answers the box with Cancel.
    EXPECT_EQ(b.prompt.choices, QStringList{"Install/Save@0"});
    EXPECT_EQ(b.manager.m_fileName, "NuvexVistrel 1.3.0.dmg");
    // Cancel: no dialog, and not a byte of it anywhere.
    EXPECT_TRUE(b.prompt.saveAsked.isEmpty());
    // The folder the download was written to remains, but no file in it, and the temporary folder
    // is empty.
    EXPECT_EQ(b.home.everything(), QStringList{"~/Downloads"});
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
        DownloadBench b(QByteArray(100000, 'u'), c.kind == BadChecksum ? "00000000000000000000000000000000"
                                                                         "00000000000000000000000000000000"
                                                                       : nullptr);
        // The limit is lowered to 1 MB, so that 64 MB is clearly too much. DeclaredTooLarge can be
        // refused from the header; StreamedTooLarge declares nothing and has to be stopped by
        // counting.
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
        // Both oversized bodies are 64 MB, so a download that was read to the end before being
        // refused would pass this bound.
        EXPECT_LT(b.server.sent, qint64(32) << 20);
    }
}

TEST(UpdateDownload, OnlyHttpsAddressesAreFetched) {
    for (const char* link : {"http://example.com/u.dmg", "file:///etc/passwd", "", "ftp://127.0.0.1/u.dmg"}) {
        SCOPED_TRACE(link);
        DownloadBench b(QByteArray("u"));
        // Takes effect although the server is already running, since the description is put
        // together when it is requested.
        b.link = link;
        b.start();
        EXPECT_EQ(b.server.requests, 1);  // the description only
        // The offer and the refusal are both there when start() returns: the address is judged
        // before a request is made, so there is no download end to wait for.
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|"));
        EXPECT_TRUE(b.prompt.texts[1].contains("not an https address"));
        EXPECT_FALSE(b.manager.m_downloading);
        EXPECT_TRUE(b.home.files().isEmpty());
    }

    // Nor is a redirect to plain http followed.
    DownloadBench b(QByteArray("u"));
    // This address is the local one and is accepted, so a download does start and its end has to
    // be awaited; the refusal comes with the redirect.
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

// An https answer never leads to plain http, not even to this machine's own services.
TEST(UpdateDownload, RedirectsNeverLeaveHttps) {
    // The rule seen in the rows: https is allowed from either start, while plain http is allowed
    // only from this machine to this machine. That exception exists for a local start, so an https
    // start gains nothing from a loopback target.
    struct Case {
        const char *from, *to;
        bool followed;
    } cases[] = {
        {"https://h.example/u.dmg", "https://cdn.example/u.dmg", true},
        {"https://h.example/u.dmg", "http://cdn.example/u.dmg", false},
        {"https://h.example/u.dmg", "http://127.0.0.1:8080/u.dmg", false},
        {"https://h.example/u.dmg", "http://localhost/u.dmg", false},
        {"https://h.example/u.dmg", "file:///etc/passwd", false},
        {"https://h.example/u.dmg", "ftp://h.example/u.dmg", false},
        {"https://h.example/u.dmg", "data:,x", false},
        {"http://127.0.0.1:9/u.dmg", "http://127.0.0.1:10/v.dmg", true},
        {"http://127.0.0.1:9/u.dmg", "https://h.example/u.dmg", true},
        {"http://127.0.0.1:9/u.dmg", "http://h.example/u.dmg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NxUpdateManager::isSafeRedirect(QUrl(c.from), QUrl(c.to)), c.followed)
            << c.from << " -> " << c.to;
}

TEST(UpdateDownload, AnOfferWithoutItsLinkFetchesNoEarlierOne) {
    DownloadBench b(QByteArray("u"));
    // The first offer is declined, which leaves its link known to the manager but unused. The
    // second description has another element in the link's place, so a download here could only
    // come from the old link.
    b.prompt.answer = false;
    b.start();
    b.described = "<NuvexVistrel><version>1.4.0</version><other/></NuvexVistrel>";
    b.prompt.answer = true;
    b.prompt.texts.clear();
    b.start();
    // Two descriptions and no installer: the missing link is treated as an address that is not
    // https.
    EXPECT_EQ(b.server.requests, 2);  // the two descriptions only
    ASSERT_EQ(b.prompt.texts.size(), 2) << b.prompt.texts.join(" / ").toStdString();
    EXPECT_TRUE(b.prompt.texts[1].contains("not an https address"));
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_TRUE(b.home.files().isEmpty());
}

TEST(UpdateDownload, CancelStopsSilentlyAndRemovesThePartialFile) {
    // Braces, because with parentheses this line would declare a function instead of an object.
    DownloadBench b{QByteArray()};
    b.onInstaller = [&](QTcpSocket* s) {
        // Declares 4 MB and stops after 512 KB, so the download cannot finish by itself before the
        // button is clicked, while the paced chunks let the bar move above zero first.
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
    // Waits for the first visible progress, so that a partial file has been started and its
    // removal means something.
    loop.exec();
    ASSERT_GT(dialog->value(), 0);
    // The dialog's push button is its Cancel button. Events are then processed once, so that work
    // queued by the click is done before the checks.
    dialog->findChild<QPushButton*>()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.manager.m_downloading);
    EXPECT_EQ(b.manager.m_downloadReply, nullptr);
    EXPECT_TRUE(b.home.files().isEmpty()) << b.home.files().join(",").toStdString();
    EXPECT_EQ(b.prompt.texts.size(), 1);  // the offer only: a cancel says nothing

    // A check by hand afterwards starts a new check, whose download runs whole.
    const QByteArray payload = patterned(90000);
    // The server looks up onInstaller for each request, so the new answer holds for the next
    // download.
    b.onInstaller = [&](QTcpSocket* s) { answer(s, payload); };
    // Answers the completed box with index 1, Save, and the save dialog with the name below.
    b.prompt.choose = {1};
    b.prompt.saveName = b.home.home.path() + "/kept.dmg";
    ASSERT_TRUE(check(b.manager, false));
    ASSERT_TRUE(downloadEnd(b.manager));
    // The offer before the cancel, the second offer and the completed box. The cancelled download
    // added none.
    ASSERT_EQ(b.prompt.texts.size(), 3);
    EXPECT_TRUE(b.prompt.texts[1].startsWith("Updates Available.|"));
    EXPECT_TRUE(b.prompt.texts[2].startsWith("Download completed|"));
    EXPECT_TRUE(readAll(b.home.home.path() + "/kept.dmg") == payload);
    EXPECT_EQ(b.home.everything(), (QStringList{"~/Downloads", "~/kept.dmg"}));
}

TEST(UpdateDownload, ProgressValues) {
    FakeHost host;
    NxUpdateManager m(&host);
    m.m_progressDialog = new QProgressDialog;
    // By default the dialog resets itself on reaching its maximum, and value() would then read -1
    // instead of 100.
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
        // The record starts as zeros, the environment points to the test's filters and plug-ins,
        // and then the window is built. The 128 passed on is the row step in bytes for 64 samples
        // of 16 bits.
        std::memset(&record, 0, sizeof(record));
        qputenv("NX_FILTERS_DIR", NX_WINDOW_TEST_FILTERS);
        qputenv("NX_PLUGINS_DIR", NX_PLUGINS_BUILD_DIR);
        window.reset(new MyMainWindow(planes.p(0), planes.p(1), planes.p(2), 128, 64, 48, 0x10, &record));
    }
    HostPlanes planes;
    piParam record;
    // Below the planes and the record, so the window is destroyed before the memory it was given
    // pointers to.
    std::unique_ptr<MyMainWindow> window;
};

// Stands in for the desktop's viewer of files.
class Viewer : public QObject {
    Q_OBJECT
public:
    // From here on QDesktopServices::openUrl calls open() for file addresses instead of starting a
    // program. The destructor takes the handler back, since Qt would otherwise call a destroyed
    // object.
    Viewer() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~Viewer() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen;
public slots:
    void open(const QUrl& url) {
        // Recorded before the callback runs, so the callback can tell the first opening from later
        // ones by the length of the list.
        opened << url;
        if (onOpen) onOpen(url);
    }
};

}  // namespace

// The Qt prompt's box for the completed download: its texts and buttons, and what each click gives.
TEST(UpdateDownload, TheQtBoxHasItsActionsAndCancelWithTheFirstAsDefault) {
    // A null prompt brings back the Qt boxes, which block until they are answered. A timer
    // therefore has to do the looking and clicking from inside the box's own event loop.
    NXPrompt::install(nullptr);
    struct Case {
        const char* click;
        int result;
    } cases[] = {{"Install", 0}, {"Save", 1}, {"Cancel", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        QString text, informative, defaultButton;
        QStringList buttons;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            text = box->text();
            informative = box->informativeText();
            if (box->defaultButton()) defaultButton = box->defaultButton()->text();
            // The button texts are collected in a loop of their own before the click, because the
            // click closes the box.
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.click) button->click();
        });
        poll.start(20);
        // The result is the index of the clicked action, or -1 for the Cancel button, which the
        // box adds by itself.
        const int chosen = NXPrompt::current()->choice("Download completed", "The update u.dmg is here.",
                                                       {"Install", "Save"}, 0);
        EXPECT_EQ(chosen, c.result);
        EXPECT_EQ(text, "Download completed");
        EXPECT_EQ(informative, "The update u.dmg is here.");
        // The order of buttons depends on the platform's style, so the texts are sorted before
        // they are compared.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Install", "Save"}));
        EXPECT_EQ(defaultButton, "Install");
    }
}

namespace {

// A message box as the user saw it, read from the box itself.
struct SeenBox {
    QString title, text, informative, detailed, defaultButton;
    QStringList buttons;  // sorted; standard buttons by their Qt names
    bool appIcon = false;
    bool plain = false;  // text and informative text shown as plain text
};

QString buttonName(QMessageBox* box, QAbstractButton* button) {
    const QMessageBox::StandardButton sb = box->standardButton(button);
    // A button with its own text is no standard button and is known by that text; a standard one
    // gets its Qt name, such as "Ok", which does not change with the language.
    return sb == QMessageBox::NoButton ? button->text()
                                       : QMetaEnum::fromType<QMessageBox::StandardButtons>().valueToKey(sb);
}

// Shows the boxes through the Qt prompt, reads each one that opens and closes it with the button
// named in clicks, in turn (the default button, or the only one, once they run out).
class BoxReader {
public:
    explicit BoxReader(QStringList clicks = QStringList()) : m_clicks(std::move(clicks)) {
        NXPrompt::install(nullptr);
        // The reference picture is made at a fixed 64 x 64 and compared pixel by pixel with the
        // icon in the box.
        m_appIcon = QIcon(":/resources/myApp_icon.png").pixmap(64, 64).toImage();
        QObject::connect(&m_poll, &QTimer::timeout, [this]() { read(); });
        m_poll.start(20);
    }
    QList<SeenBox> seen;

private:
    void read() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box can be the active modal one before it is on the screen; it is then left for the
        // next tick.
        if (!box || !box->isVisible()) return;
        SeenBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.informative = box->informativeText();
        s.detailed = box->detailedText();
        const QImage icon = box->iconPixmap().toImage();
        // A box with a pixmap of its own reports NoIcon. The null test matters because two null
        // images compare equal, and a missing resource would pass as the right icon.
        s.appIcon = box->icon() == QMessageBox::NoIcon && !m_appIcon.isNull() && icon == m_appIcon;
        const auto* info = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        // Qt creates the informative label only when there is such a text; its absence counts as
        // plain.
        s.plain = box->textFormat() == Qt::PlainText && (!info || info->textFormat() == Qt::PlainText);
        QAbstractButton* click = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        // One entry is used up for each box. When the list is empty, or names a button the box
        // does not have, the default button is clicked, or else the first one, so no box stays
        // open and blocks the test.
        const QString wanted = m_clicks.isEmpty() ? QString() : m_clicks.takeFirst();
        for (QAbstractButton* b : box->buttons()) {
            // Qt's own button that opens the detailed text.
            if (b->text() == QCoreApplication::translate("QMessageBox", "Show Details...")) continue;
            s.buttons << buttonName(box, b);
            if (buttonName(box, b) == wanted) click = b;
        }
        s.buttons.sort();
        if (box->defaultButton()) s.defaultButton = buttonName(box, box->defaultButton());
        seen << s;
        if (click) click->click();
    }
    QStringList m_clicks;
    QImage m_appIcon;
    QTimer m_poll;
};

}  // namespace

// Every box of the update check and download as the user sees it: its text, informative text and
// detailed text, its buttons and the application's icon.
TEST(UpdateBoxes, EachBoxShowsItsTextsButtonsAndTheApplicationIcon) {
    // Checked first, since without the resource each icon comparison below would fail and hide the
    // cause.
    ASSERT_TRUE(QFile::exists(":/resources/myApp_icon.png"));
    enum Step { Check, CheckWhileDownloading, Exit };
    struct Box {
        const char* text;
        // The informative text: whole, or where Qt's error text is part of it, its fixed start and
        // end and what it must contain.
        const char* informative;
        // A null tail asks for the exact informative text. Otherwise the text must start, end and
        // contain as given, which leaves the middle open for wording that comes from Qt.
        const char* tail;
        const char* contains;
        const char* detailed;
        QStringList buttons;
        const char* defaultButton;
    };
    const QStringList ok{"Ok"}, yesNo{"No", "Yes"};
    // Shared by the three cases that begin with an offer, so its wording is written down once.
    const Box offer{"Updates Available.",
                    "Do you want to download version V1.3.0 now?",
                    nullptr,
                    "",
                    "Better blur.",
                    yesNo,
                    "Yes"};
    struct Case {
        const char* what;
        Step step;
        // The description; empty: the offer of the bench's installer; "404": none.
        QByteArray description;
        bool installerFound;
        QStringList clicks;
        QList<Box> boxes;
    } cases[] = {
        {"the check fails",
         Check,
         "404",
         true,
         {},
         {{"Check For Update failed", "", ". \n", "Not Found", "", ok, ""}}},
        {"the description is no XML",
         Check,
         "version 9",
         true,
         {},
         {{"Check For Update failed",
           "The software has encountered an internal error with checking for updates. \n", nullptr, "", "",
           ok, ""}}},
        {"no newer version",
         Check,
         description("1.2.0"),
         true,
         {},
         {{"Updates Not Available", "You are running the latest version of the software. \n", nullptr, "", "",
           ok, ""}}},
        {"a newer version without a link",
         Check,
         "<NuvexVistrel><version>9.0</version></NuvexVistrel>",
         true,
         {},
         {{"Updates Available.",
           "A newer version of the software is available, \nplease go to our download page to download the "
           "update.",
           nullptr, "", "", ok, ""}}},
        {"the offer, declined", Check, "", true, {"No"}, {offer}},
        {"the offer taken, the download fails",
         Check,
         "",
         false,
         {"Yes"},
         {offer,
          {"Download Failed",
           "Download of the update has encountered a problem. \nPlease refer to the error message below for "
           "possible cause. \n",
           "", "Not Found", "", ok, ""}}},
        {"the offer taken, the download completes",
         Check,
         "",
         true,
         {"Yes", "Cancel"},
         {offer,
          {"Download completed",
           "The update NuvexVistrel 1.3.0.dmg is completely downloaded. \nClick Install button to exit the "
           "plug-in and install the update, \nor click Save button to save the file and install at a later "
           "time.",
           nullptr,
           "",
           "",
           {"Cancel", "Install", "Save"},
           "Install"}}},
        {"a check while a download runs",
         CheckWhileDownloading,
         "",
         true,
         {},
         {{"Download already started",
           "Download of the update has already started and is not yet finished.\n", nullptr, "", "", ok,
           ""}}},
        {"the exit check while a download runs",
         Exit,
         "",
         true,
         {"No"},
         {{"Downloading updates",
           "The plug-in is downloading updates, exiting the plug-in now will abort the download.\nDo you "
           "want "
           "to stop the download and exit the plug-in now?",
           nullptr, "", "", yesNo, "No"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadBench b(patterned(40000));
        // This path does not begin with /updates/, so the bench passes the request to onRequest,
        // which answers 404 because it is no request for a file either.
        if (c.description == "404") QSettings().setValue("UPDATE_PATH", "/missing/desc.xml");
        if (c.description != "404") b.described = c.description;
        b.onRequest = [&](QTcpSocket* s, const QByteArray& request) {
            if (request.startsWith("GET /files/") && c.installerFound)
                answer(s, b.payload);
            else
                answer(s, "gone", "404 Not Found");
        };
        // Lives outside the branches, because the boxes it has read are compared after the window
        // of the exit case is gone.
        std::unique_ptr<BoxReader> reader;
        if (c.step == Exit) {
            SmallWindow w;
            reader.reset(new BoxReader(c.clicks));
            // The exit question depends on this flag alone, so it is set by hand instead of
            // running a download. It is cleared again before the window is destroyed.
            w.window->m_updateManager->m_downloading = true;
            EXPECT_FALSE(w.window->isOKToExit());  // No keeps the window open
            w.window->m_updateManager->m_downloading = false;
        } else {
            reader.reset(new BoxReader(c.clicks));
            b.manager.m_downloading = c.step == CheckWhileDownloading;
            ASSERT_TRUE(check(b.manager, false));
            // More than one expected box means that the offer was accepted; only then is there a
            // download whose end can be awaited.
            if (c.boxes.size() > 1) {
                ASSERT_TRUE(downloadEnd(b.manager));
            }
            b.manager.m_downloading = false;
        }
        const QList<SeenBox>& seen = reader->seen;
        // Must hold before the loop, which reads both lists at the same index.
        ASSERT_EQ(seen.size(), c.boxes.size());
        for (int i = 0; i < c.boxes.size(); ++i) {
            SCOPED_TRACE(i);
            const Box& want = c.boxes[i];
            const SeenBox& got = seen[i];
            EXPECT_EQ(got.text, want.text);
            if (!want.tail) {
                EXPECT_EQ(got.informative, want.informative);
            } else {
                EXPECT_TRUE(got.informative.startsWith(want.informative)) << got.informative.toStdString();
                EXPECT_TRUE(got.informative.endsWith(want.tail)) << got.informative.toStdString();
                EXPECT_TRUE(got.informative.contains(want.contains)) << got.informative.toStdString();
            }
            EXPECT_EQ(got.detailed, want.detailed);
            EXPECT_EQ(got.buttons, want.buttons);
            EXPECT_EQ(got.defaultButton, want.defaultButton);
            EXPECT_TRUE(got.appIcon);
            EXPECT_TRUE(got.plain);
            // The text is the box's own, not its window title.
            EXPECT_TRUE(got.title.isEmpty()) << got.title.toStdString();
        }
    }
}

// A checksum that cannot be one is never taken for none, nor found out only after the download.
TEST(UpdateDownload, AChecksumNotOf64HexDigitsIsRefusedBeforeAnyDownload) {
    const QByteArray payload = patterned(5000);
    const QString sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    struct Case {
        const char* what;
        QString checksum;
        bool offered;
    } cases[] = {
        {"empty, downloaded unchecked", "", false},
        {"only spaces, downloaded unchecked", "   ", false},
        {"too short", sha.left(63), false},
        {"too long", sha + "0", false},
        {"not hexadecimal", QString(64, 'g'), false},
        {"with a prefix", "sha256:" + sha, false},
        {"in capitals and padded", " " + sha.toUpper() + " ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadBench b(payload);
        // Written out here because description() leaves out the attribute when the checksum is
        // empty, and an empty attribute is one of the cases.
        b.described = QByteArray("<NuvexVistrel><version>1.3.0</version><link leopard_setup=\"") +
                      b.link.toUtf8() + "\" leopard_setup_sha256=\"" + c.checksum.toUtf8() +
                      "\"/><notes>n</notes></NuvexVistrel>";
        b.prompt.choose = {1};
        b.prompt.saveName = b.home.home.path() + "/kept.dmg";
        b.start();
        if (c.offered) {
            ASSERT_TRUE(downloadEnd(b.manager));
            ASSERT_EQ(b.prompt.texts.size(), 2);
            EXPECT_TRUE(b.prompt.texts[1].startsWith("Download completed|"));
            EXPECT_TRUE(readAll(b.home.home.path() + "/kept.dmg") == payload);
            // The accepted case ends here; what follows is about descriptions refused during the
            // check, before an offer was made.
            continue;
        }
        EXPECT_EQ(b.server.requests, 1);  // the description only
        ASSERT_EQ(b.prompt.texts.size(), 1) << b.prompt.texts.join(" / ").toStdString();
        EXPECT_EQ(b.prompt.texts[0],
                  "Check For Update failed|The update description gives a checksum that "
                  "is not 64 hexadecimal digits. \n");
        EXPECT_FALSE(b.manager.m_downloading);
        // Not even the download folder exists, so the refusal came before anything was prepared
        // for a file.
        EXPECT_EQ(b.home.everything(), QStringList());
    }
}

TEST(UpdateDownload, SaveWritesOnlyWhereTheUserSays) {
    struct Case {
        const char* what;
        bool desktop;
        const char* saveAs;  // under the home folder; empty: the dialog is cancelled
        const char* proposed;
        QStringList left;
    } cases[] = {
        {"saved on the Desktop",
         true,
         "/Desktop/mine.dmg",
         "/Desktop/NuvexVistrel 1.3.0.dmg",
         {"~/Desktop", "~/Desktop/mine.dmg", "~/Downloads"}},
        {"no Desktop folder", false, "/kept.dmg", "/NuvexVistrel 1.3.0.dmg", {"~/Downloads", "~/kept.dmg"}},
        {"a cancelled dialog left a file",
         true,
         "",
         "/Desktop/NuvexVistrel 1.3.0.dmg",
         {"~/Desktop", "~/Downloads"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadBench b(patterned(300000));
        const QString home = b.home.home.path();
        // The Desktop folder is proposed when it exists, otherwise the home folder itself.
        if (c.desktop) {
            ASSERT_TRUE(QDir().mkpath(home + "/Desktop"));
        }
        b.prompt.choose = {1};
        // An empty name is what a cancelled dialog returns. The expected list for that case then
        // has no file in it.
        b.prompt.saveName = *c.saveAs ? home + c.saveAs : QString();
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        EXPECT_EQ(b.prompt.choices, QStringList{"Install/Save@0"});
        // The recorder notes the dialog's title and the full path it proposes, so the proposed
        // folder and file name are tested together.
        EXPECT_EQ(b.prompt.saveAsked, QStringList{"Save File|" + home + c.proposed});
        EXPECT_EQ(b.prompt.texts.size(), 2) << b.prompt.texts.join(" / ").toStdString();
        EXPECT_EQ(b.home.everything(), c.left);
        if (*c.saveAs) {
            EXPECT_TRUE(readAll(home + c.saveAs) == b.payload);
            // The file arrives as data: saving must not give it the right to be run.
            EXPECT_FALSE(QFileInfo(home + c.saveAs).isExecutable());
        }
    }
}

// A link at a name the download is written to could lead anywhere, a dangling one as well.
TEST(UpdateDownload, NeverWritesThroughALink) {
    enum Where { ChosenName, InstallName };
    struct Case {
        const char* fault;
        Where where;
        bool targetExists;
    } cases[] = {
        {"saved through a dangling link at the chosen name", ChosenName, false},
        {"saved over the user's file through a link at the chosen name", ChosenName, true},
        {"Install wrote through a link planted in the temporary folder", InstallName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        DownloadBench b(patterned(200000));
        Viewer viewer;
        const QString home = b.home.home.path(), outside = home + "/outside/new.dmg";
        ASSERT_TRUE(QDir().mkpath(home + "/outside"));
        ASSERT_TRUE(QDir().mkpath(home + "/Desktop"));
        // With an existing target the harm would be an overwritten file, so it gets contents to
        // compare; with a dangling link it would be a new file appearing at the target.
        if (c.targetExists) {
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        // In the Install case the link has the very name the installer will get, directly in the
        // temporary folder, where its name can be foreseen.
        const QString link = c.where == ChosenName ? home + "/Desktop/planted.dmg"
                                                   : b.home.tmp.path() + "/NuvexVistrel 1.3.0.dmg";
        ASSERT_TRUE(QFile::link(outside, link));
        b.prompt.choose = {c.where == ChosenName ? 1 : 0};
        // One name only: after the refusal the dialog is shown again, finds no further answer and
        // counts as cancelled.
        b.prompt.saveNames = QStringList{link};
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        // The link must still be a link. Replacing it by the file would also avoid writing through
        // it, but it would remove something that belongs to the user.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        if (c.targetExists) {
            EXPECT_EQ(readAll(outside), "mine");
        } else {
            EXPECT_FALSE(QFileInfo::exists(outside));
        }
        if (c.where == ChosenName) {
            const QString last = b.prompt.texts.value(2);
            EXPECT_EQ(b.prompt.texts.size(), 3);
            EXPECT_TRUE(last.startsWith("Download Failed|")) << last.toStdString();
            EXPECT_TRUE(last.contains("is a link")) << last.toStdString();
        } else {
            // In a folder of its own inside the temporary folder, and opened from there.
            const QFileInfo installed(b.manager.m_installFile);
            EXPECT_EQ(installed.fileName(), "NuvexVistrel 1.3.0.dmg");
            // canonicalPath() of the file is its folder, and applied to that folder it gives the
            // parent. The parent must be the temporary folder, so the installer lies exactly one
            // level down.
            EXPECT_EQ(QFileInfo(installed.canonicalPath()).canonicalPath(),
                      QFileInfo(b.home.tmp.path()).canonicalFilePath());
            EXPECT_TRUE(readAll(installed.filePath()) == b.payload);
            EXPECT_EQ(viewer.opened, QList<QUrl>{QUrl::fromLocalFile(installed.filePath())});
        }
    }
}

TEST(UpdateDownload, FileNameFromTheAddressStaysAPlainName) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h.example/files/NuvexVistrel%201.3.0.dmg", "NuvexVistrel 1.3.0.dmg"},
        {"https://h.example/files/%2E%2E", "download"},
        {"https://h.example/files/", "download"},
        {"https://h.example", "download"},
        {"https://h.example/files/..%2F..%2F.profile", "profile"},
        {"https://h.example/a/x%0Ay;rm%20-rf.dmg", "x_y_rm -rf.dmg"},
        {"https://h.example/a/-n.dmg", "n.dmg"},
        {"https://h.example/a/%C3%A9t%C3%A9.dmg", "_t_.dmg"},
    };
    for (const Case& c : cases) EXPECT_EQ(NxUpdateManager::downloadFileName(QUrl(c.url)), c.name) << c.url;
}

TEST(UpdateDownload, RedirectsEndAfterAFewAndAnIncompleteAnswerNeverCompletes) {
    enum Kind { Hops, Endless, Empty };
    struct Case {
        const char* fault;
        Kind kind;
        int hops;
        const char* box;
        const char* text;
    } cases[] = {
        {"one redirect", Hops, 1, "Download completed", "NuvexVistrel.dmg"},
        {"two redirects", Hops, 2, "Download completed", "NuvexVistrel.dmg"},
        {"three redirects", Hops, 3, "Download completed", "NuvexVistrel.dmg"},
        {"four redirects completed empty", Hops, 4, "Download Failed", "redirected more than 3 times"},
        {"an endless redirect completed empty", Endless, 0, "Download Failed",
         "redirected more than 3 times"},
        {"an empty answer completed", Empty, 0, "Download Failed", "no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        DownloadBench b(patterned(50000));
        // A Hops link carries the number of redirects still to come in its path; Endless and Empty
        // share an address that the kind alone decides about.
        b.link = c.kind == Hops ? b.server.url(QString("/hop/%1/NuvexVistrel.dmg").arg(c.hops))
                                : b.server.url("/loop/NuvexVistrel.dmg");
        b.onRequest = [&](QTcpSocket* s, const QByteArray& request) {
            const QByteArray path = request.split(' ').value(1);
            if (c.kind == Empty) {
                answer(s, QByteArray());
            } else if (c.kind == Endless || !path.startsWith("/hop/0/")) {
                // For "/hop/3/name" the piece after the second slash is 3, so the client is sent
                // on to hop 2. Hop 0 is served with the payload, and a start at 3 therefore takes
                // three redirects.
                const int left = path.split('/').value(2).toInt() - 1;
                const QString to =
                    c.kind == Endless ? b.link : b.server.url(QString("/hop/%1/NuvexVistrel.dmg").arg(left));
                s->write("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + to.toUtf8() +
                         "\r\nContent-Length: 0\r\n\r\n");
                s->disconnectFromHost();
            } else {
                answer(s, b.payload);
            }
        };
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith(QString(c.box) + "|")) << b.prompt.texts[1].toStdString();
        EXPECT_TRUE(b.prompt.texts[1].contains(c.text)) << b.prompt.texts[1].toStdString();
        // Completed downloads are cancelled in their box here, so both outcomes must leave just
        // the empty folder.
        EXPECT_EQ(b.home.everything(), QStringList{"~/Downloads"});
        // The description, the first request, the redirects that are allowed and one to spare. An
        // endless chain has to be cut at this count.
        EXPECT_LE(b.server.requests, 1 + 1 + NxUpdateManager::kMaxRedirects + 1);
    }
}

TEST(UpdateDownload, ATricklingServerEndsTheDownloadAndCancelStaysPossible) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled by the user" : "too slow to finish");
        DownloadBench b{QByteArray()};
        // The short grace lets the speed rule act after a second. In the cancel case it is made so
        // long that the rule cannot end the download before the click does.
        b.manager.m_downloadGraceMs = cancel ? 600000 : 1000;
        b.manager.m_minDownloadRate = 1024;
        b.onInstaller = [&](QTcpSocket* s) {
            s->write(head(1 << 20));
            // Sends 10 bytes a second of a declared 1 MB, which would take more than a day. The
            // connection is never silent for long, so a timeout on silence would not end it; the
            // speed rule has to.
            auto* timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s]() { s->write("x"); });
            timer->start(100);
        };
        bool ended = false;
        // Connected by hand instead of using downloadEnd(), because the click has to happen
        // between the start and the wait.
        QObject::connect(&b.manager, &NxUpdateManager::downloadEnded, [&]() { ended = true; });
        b.start();
        ASSERT_TRUE(b.manager.m_downloading);
        if (cancel) {
            // Waits until the dialog is on the screen, since this case is about a user who can
            // still reach its button.
            ASSERT_TRUE(QTest::qWaitFor([&]() { return b.manager.m_progressDialog->isVisible(); }, 5000));
            QTest::qWait(300);
            b.manager.m_progressDialog->findChild<QPushButton*>()->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&]() { return ended; }, 15000));
        EXPECT_FALSE(b.manager.m_downloading);
        if (cancel) {
            // The offer alone: a download stopped by the user ends without a message.
            EXPECT_EQ(b.prompt.texts.size(), 1);
        } else {
            ASSERT_EQ(b.prompt.texts.size(), 2);
            EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|")) << b.prompt.texts[1].toStdString();
            EXPECT_TRUE(b.prompt.texts[1].contains("too slow to finish")) << b.prompt.texts[1].toStdString();
        }
        EXPECT_EQ(b.home.everything(), QStringList{"~/Downloads"});
    }
}

// Answers of other shapes: a file is offered only when every byte the server meant came whole,
// as the file's own bytes, from an address the program would fetch from.
TEST(UpdateDownload, AnswersOfOtherShapesCompleteOnlyWhole) {
    const QByteArray payload = patterned(70000);
    const QByteArray sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    QByteArray chunked;
    // Pieces of 30000, 30000 and 10000 bytes. A piece is preceded by its length in hexadecimal,
    // 7530 for 30000, and the zero length after the loop ends the body.
    for (int at = 0; at < payload.size(); at += 30000) {
        const QByteArray part = payload.mid(at, 30000);
        chunked += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    // A compressed answer.
    const QByteArray bomb = deflatedZeros(64);
    const QByteArray ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    // A null location leaves the header out, which gives a redirect that names no target.
    const auto redirect = [](const char* location) {
        return QByteArray("HTTP/1.1 302 Found\r\nConnection: close\r\n") +
               (location ? QByteArray("Location: ") + location + "\r\n" : QByteArray()) +
               "Content-Length: 0\r\n\r\n";
    };
    // The length is computed from the body, so the cases that use it differ in their extra header
    // alone and not by a wrong size.
    const auto sized = [&](const QByteArray& extra, const QByteArray& body) {
        return ok + extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // Where `sha` is null the outcome has to come from the answer itself: 70000 bytes sent for
    // 90000 declared fail by length. Declared as 40000, the client takes a complete but shortened
    // file, and the checksum is what tells.
    struct Case {
        const char* what;
        QByteArray reply;  // what the server sends for the installer
        const char* sha;
        const char* box;
        const char* text;
    } cases[] = {
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked, sha, "Download completed", ""},
        {"a relative redirect", redirect("/real/NuvexVistrel.dmg"), sha, "Download completed", ""},
        {"a redirect without Location", redirect(nullptr), nullptr, "Download Failed", "status 302"},
        {"a redirect to file:", redirect("file:///etc/passwd"), nullptr, "Download Failed", "not https"},
        {"a redirect to ftp:", redirect("ftp://127.0.0.1/u.dmg"), nullptr, "Download Failed", "not https"},
        {"a redirect to data:", redirect("data:,hello"), nullptr, "Download Failed", "not https"},
        {"declared longer than the body", ok + "Content-Length: 90000\r\n\r\n" + payload, nullptr,
         "Download Failed", ""},
        {"declared shorter than the body", ok + "Content-Length: 40000\r\n\r\n" + payload, sha,
         "Download Failed", "checksum"},
        {"an encoding not known passed on as the file", sized("Content-Encoding: br\r\n", payload), nullptr,
         "Download Failed", "encoded as \"br\""},
        {"a compression not asked for", sized("Content-Encoding: deflate\r\n", bomb), nullptr,
         "Download Failed", "encoded as \"deflate\""},
        {"the file's own bytes, named so", sized("Content-Encoding: identity\r\n", payload), sha,
         "Download completed", ""},
        {"a part of the file taken for the whole",
         "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Range: bytes 0-999/70000\r\n"
         "Content-Length: 1000\r\n\r\n" +
             payload.left(1000),
         nullptr, "Download Failed", "status 206"},
        {"a request accepted for later taken for the file",
         "HTTP/1.1 202 Accepted\r\nConnection: close\r\nContent-Length: 6\r\n\r\nqueued", nullptr,
         "Download Failed", "status 202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadBench b(payload, c.sha);
        const QString home = b.home.home.path();
        b.prompt.choose = {1};
        b.prompt.saveName = home + "/kept.dmg";
        b.onRequest = [&](QTcpSocket* s, const QByteArray& request) {
            // The target of the relative redirect. It is served whole, while other requests get
            // the raw reply of the case.
            if (request.startsWith("GET /real/")) {
                answer(s, payload);
                return;
            }
            s->write(c.reply);
            s->disconnectFromHost();
        };
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith(QString(c.box) + "|")) << b.prompt.texts[1].toStdString();
        EXPECT_TRUE(b.prompt.texts[1].contains(c.text)) << b.prompt.texts[1].toStdString();
        if (b.prompt.texts[1].startsWith("Download completed|")) {
            EXPECT_TRUE(readAll(home + "/kept.dmg") == payload);
            EXPECT_EQ(b.home.everything(), (QStringList{"~/Downloads", "~/kept.dmg"}));
        } else {
            EXPECT_EQ(b.home.everything(), QStringList{"~/Downloads"});
        }
    }
}

// The download folder as the user may have it: missing (made), a link to a folder elsewhere (used,
// and nothing is left there), or a dangling link (refused before anything is fetched).
TEST(UpdateDownload, TheDownloadFolderMissingLinkedOrDangling) {
    enum Kind { Missing, LinkToFolder, Dangling };
    for (Kind kind : {Missing, LinkToFolder, Dangling}) {
        SCOPED_TRACE(kind);
        DownloadBench b(patterned(60000));
        const QString home = b.home.home.path();
        // A linked folder is accepted and used. QFile::link does not need its target to exist,
        // which is how the dangling case is made.
        if (kind == LinkToFolder) {
            ASSERT_TRUE(QDir().mkpath(home + "/elsewhere"));
            ASSERT_TRUE(QFile::link(home + "/elsewhere", b.home.downloads()));
        } else if (kind == Dangling) {
            ASSERT_TRUE(QFile::link(home + "/nowhere", b.home.downloads()));
        }
        b.prompt.choose = {1};
        b.prompt.saveName = home + "/kept.dmg";
        b.start();
        // Refused before a request for the installer, so there is no download end to await, and
        // the missing target of the link must not have been created.
        if (kind == Dangling) {
            EXPECT_EQ(b.server.requests, 1);  // the description only
            ASSERT_EQ(b.prompt.texts.size(), 2);
            EXPECT_TRUE(b.prompt.texts[1].startsWith("Download Failed|")) << b.prompt.texts[1].toStdString();
            EXPECT_TRUE(b.prompt.texts[1].contains("cannot be written")) << b.prompt.texts[1].toStdString();
            EXPECT_FALSE(QFileInfo::exists(home + "/nowhere"));
            EXPECT_FALSE(b.manager.m_downloading);
            continue;
        }
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 2);
        EXPECT_TRUE(b.prompt.texts[1].startsWith("Download completed|"));
        EXPECT_TRUE(readAll(home + "/kept.dmg") == b.payload);
        // The linked case lists /elsewhere with nothing below it: the partial file written there
        // through the link has been removed as well.
        const QStringList left = kind == Missing ? QStringList{"~/Downloads", "~/kept.dmg"}
                                                 : QStringList{"~/Downloads", "~/elsewhere", "~/kept.dmg"};
        EXPECT_EQ(b.home.everything(), left);
    }
}

// A name the file cannot be saved under says why and asks again: the download is lost only when
// the user cancels.
TEST(UpdateDownload, ASaveThatFailsAsksAgainAndKeepsTheUpdate) {
    enum Kind { Folder, MissingFolder, DanglingLink, GiveUp };
    struct Case {
        const char* fault;
        Kind kind;
        const char* text;
    } cases[] = {
        {"a folder's name dropped the update", Folder, "not a regular file"},
        {"a name in a missing folder dropped the update", MissingFolder, "The update could not be saved"},
        {"a dangling link's name dropped the update", DanglingLink, "is a link"},
        {"cancelled after a failed save", GiveUp, "is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        DownloadBench b(patterned(120000));
        const QString home = b.home.home.path();
        QString bad = home + "/bad.dmg";
        // Three ways to make the first name unusable: a folder in its place, a parent folder that
        // does not exist, or a link that leads nowhere.
        if (c.kind == Folder) ASSERT_TRUE(QDir().mkpath(bad));
        if (c.kind == MissingFolder) bad = home + "/gone/bad.dmg";
        if (c.kind == DanglingLink || c.kind == GiveUp) ASSERT_TRUE(QFile::link(home + "/nowhere", bad));
        b.prompt.choose = {1};
        b.prompt.saveNames = QStringList{bad};
        // The good name answers the second dialog. GiveUp has no second name, which counts as a
        // cancelled dialog.
        if (c.kind != GiveUp) b.prompt.saveNames << home + "/good.dmg";
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 3) << b.prompt.texts.join(" / ").toStdString();
        EXPECT_TRUE(b.prompt.texts[2].startsWith("Download Failed|")) << b.prompt.texts[2].toStdString();
        EXPECT_TRUE(b.prompt.texts[2].contains(c.text)) << b.prompt.texts[2].toStdString();
        EXPECT_TRUE(b.prompt.texts[2].contains("Choose another name")) << b.prompt.texts[2].toStdString();
        // Asked again where it failed, so that the user can mend the name.
        EXPECT_EQ(b.prompt.saveAsked,
                  (QStringList{"Save File|" + home + "/NuvexVistrel 1.3.0.dmg", "Save File|" + bad}));
        // Drops the entries the test itself put at the bad name, so the expected lists hold for
        // the different kinds.
        const QStringList left = b.home.everything().filter(QRegularExpression("^(?!~/bad)"));
        if (c.kind == GiveUp) {
            EXPECT_EQ(left, QStringList{"~/Downloads"});
        } else {
            EXPECT_TRUE(readAll(home + "/good.dmg") == b.payload);
            EXPECT_EQ(left, (QStringList{"~/Downloads", "~/good.dmg"}));
        }
        // Neither attempt may have created the target of the dangling link.
        EXPECT_FALSE(QFileInfo::exists(home + "/nowhere"));
    }
}

TEST(UpdateInstall, AVolumeThatAppearsStartsThePackageAndClosesTheWindowAsCancelled) {
    DownloadBench b(patterned(200000));
    SmallWindow w;
    MyMainWindow& window = *w.window;
    // Uses the manager of the window instead of the bench's, because the install has to close that
    // window.
    ASSERT_NE(window.m_updateManager, nullptr);
    NxUpdateManager& m = *window.m_updateManager;
    QTemporaryDir volumes;
    // Stands in for the folder where disk images are mounted. It was created while TMPDIR is
    // redirected, so it lies inside the watched temporary folder, and the check near the end
    // filters by name instead of comparing the whole list.
    m.m_volumeRoot = volumes.path();
    const QString volume = volumes.path() + "/Nuvex Vistrel V1.3.0 Install";
    Viewer viewer;
    QByteArray opened;
    // Opening the image mounts it.
    viewer.onOpen = [&](const QUrl& url) {
        // The first opening is the disk image, which is read now because the file is deleted
        // later. The second is the package, for which nothing is to be mounted.
        if (viewer.opened.size() != 1) return;
        opened = readAll(url.toLocalFile());
        QDir().mkpath(volume);
    };
    b.prompt.choose = {0};
    ASSERT_TRUE(check(m, false));
    ASSERT_TRUE(downloadEnd(m));
    // Copied before the wait, since the path is needed after the install has finished and removed
    // the file.
    const QString installFile = m.m_installFile;
    EXPECT_EQ(QFileInfo(installFile).fileName(), "NuvexVistrel 1.3.0.dmg");
    // The manager looks for the volume by timer, so the second opening comes some ticks after the
    // folder appeared.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return viewer.opened.size() == 2; }, 10000));
    EXPECT_EQ(viewer.opened[0], QUrl::fromLocalFile(installFile));
    EXPECT_TRUE(opened == b.payload);
    // Only the path is compared: the volume made here is an empty folder, and the viewer stands in
    // for the program that would run the package.
    EXPECT_EQ(viewer.opened[1], QUrl::fromLocalFile(volume + "/NuvexVistrel 1.3.0_install.mpkg"));
    // 1 is the code that cancelClicked also leaves, so the host sees a cancelled dialog and takes
    // no result.
    EXPECT_EQ(window.resultCode, 1);
    EXPECT_FALSE(QFileInfo::exists(installFile));
    EXPECT_TRUE(b.home.everything().filter("nuvexvistrel-install").isEmpty());
    EXPECT_EQ(b.prompt.texts.size(), 2);  // the offer and the completed box only
}

TEST(UpdateInstall, AVolumeThatNeverAppearsEndsInTheSaveOffer) {
    DownloadBench b(patterned(200000));
    const QString home = b.home.home.path();
    // This folder is not created, so each look for the volume misses.
    b.manager.m_volumeRoot = home + "/Volumes";
    Viewer viewer;
    // Both answers are index 0 but mean different things: the first box offers Install and Save,
    // the second has Save as its one action.
    b.prompt.choose = {0, 0};  // Install, then Save: first under a folder's name, then as asked
    ASSERT_TRUE(QDir().mkpath(home + "/folder.dmg"));
    b.prompt.saveNames = QStringList{home + "/folder.dmg"};
    b.prompt.saveName = home + "/kept.dmg";
    b.start();
    ASSERT_TRUE(downloadEnd(b.manager));
    const QString installFile = b.manager.m_installFile;
    EXPECT_TRUE(readAll(installFile) == b.payload);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return b.prompt.texts.size() >= 3; }, 30000));
    // The first twenty misses are borne and the twenty-first gives up. The counter is read after
    // the box, so it also shows that the timer has stopped counting.
    EXPECT_EQ(b.manager.m_timerTicks, 21);
    EXPECT_EQ(b.prompt.texts[2],
              "Auto Installation failed|The update could not be installed automatically. \nClick Save buton "
              "to save it to a file and run the installer maunually.\n");
    EXPECT_EQ(b.prompt.choices, (QStringList{"Install/Save@0", "Save@0"}));
    // The failed save said why and asked again instead of dropping the file.
    ASSERT_EQ(b.prompt.texts.size(), 4);
    EXPECT_TRUE(b.prompt.texts[3].startsWith("Download Failed|")) << b.prompt.texts[3].toStdString();
    EXPECT_TRUE(b.prompt.texts[3].contains("Choose another name")) << b.prompt.texts[3].toStdString();
    EXPECT_EQ(b.prompt.saveAsked, (QStringList{"Save File|" + home + "/NuvexVistrel 1.3.0.dmg",
                                               "Save File|" + home + "/folder.dmg"}));
    EXPECT_TRUE(readAll(home + "/kept.dmg") == b.payload);
    // Neither the installer in the temporary folder nor the partial file is left, only the copy
    // the user saved.
    EXPECT_EQ(b.home.everything(), (QStringList{"~/Downloads", "~/folder.dmg", "~/kept.dmg"}));
    EXPECT_EQ(viewer.opened, QList<QUrl>{QUrl::fromLocalFile(installFile)});

    // The misses are never reset: a second attempt gives up at its first.
    b.prompt.choose = {0, -1};
    b.start();
    ASSERT_TRUE(downloadEnd(b.manager));
    // Four boxes from the first attempt, then the offer, the completed box and the failure, which
    // makes seven.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return b.prompt.texts.size() == 7; }, 10000));
    EXPECT_EQ(b.manager.m_timerTicks, 22);
    EXPECT_TRUE(b.prompt.texts[6].startsWith("Auto Installation failed|"));
    EXPECT_EQ(b.home.everything(), (QStringList{"~/Downloads", "~/folder.dmg", "~/kept.dmg"}));
}

// A temporary folder Install cannot write to offers the Save instead of dropping the download.
TEST(UpdateInstall, AnUnwritableTemporaryFolderOffersTheSave) {
    for (const char* tmp : {"/no-such-folder", "/a-file"}) {
        SCOPED_TRACE(tmp);
        DownloadBench b(patterned(150000));
        const QString home = b.home.home.path();
        // The temporary QFile is closed at the end of the statement and leaves an empty file. As
        // TMPDIR it is a path that exists but cannot hold a folder.
        QFile(home + "/a-file").open(QIODevice::WriteOnly);
        // A missing one gave an empty path, and the file went to the root of the file system.
        qputenv("TMPDIR", (home + tmp).toUtf8());
        Viewer viewer;
        // One answer is enough: after the failure the save dialog follows without another choice
        // box.
        b.prompt.choose = {0};
        b.prompt.saveName = home + "/kept.dmg";
        b.start();
        ASSERT_TRUE(downloadEnd(b.manager));
        ASSERT_EQ(b.prompt.texts.size(), 3) << b.prompt.texts.join(" / ").toStdString();
        EXPECT_TRUE(b.prompt.texts[2].startsWith("Download Failed|")) << b.prompt.texts[2].toStdString();
        EXPECT_TRUE(b.prompt.texts[2].contains("temporary folder " + home + tmp + "."))
            << b.prompt.texts[2].toStdString();
        EXPECT_EQ(b.prompt.saveAsked, QStringList{"Save File|" + home + "/NuvexVistrel 1.3.0.dmg"});
        // The download survives the failed install and is saved whole. Nothing was opened and no
        // timer runs, so the install did not get as far as waiting for a volume.
        EXPECT_TRUE(readAll(home + "/kept.dmg") == b.payload);
        EXPECT_EQ(b.home.everything(), (QStringList{"~/Downloads", "~/a-file", "~/kept.dmg"}));
        EXPECT_TRUE(viewer.opened.isEmpty());
        EXPECT_EQ(b.manager.m_timerId, 0);
    }
}

// The window closed while Install waits for the volume: no crash, and the install file goes.
TEST(UpdateInstall, ClosingWhileWaitingForTheVolumeLeavesNothing) {
    DownloadBench b(patterned(150000));
    // Held by pointer so that the window, and with it the manager and its timer, can be destroyed
    // in the middle of the wait.
    auto w = std::make_unique<SmallWindow>();
    NxUpdateManager* m = w->window->m_updateManager;
    ASSERT_NE(m, nullptr);
    m->m_volumeRoot = b.home.home.path() + "/Volumes";
    Viewer viewer;
    b.prompt.choose = {0};
    ASSERT_TRUE(check(*m, false));
    ASSERT_TRUE(downloadEnd(*m));
    // Makes sure that the install is really waiting, with its file in place; otherwise the rest
    // would show nothing.
    ASSERT_NE(m->m_timerId, 0);
    ASSERT_TRUE(QFileInfo::exists(m->m_installFile));
    QTest::qWait(700);  // a tick or so
    // The download is over, so waiting for the volume does not bring up the exit question.
    EXPECT_TRUE(w->window->isOKToExit());
    w.reset();
    // Longer than one interval of the timer: a tick that outlived the window would happen now and
    // crash or open a box.
    QTest::qWait(600);
    EXPECT_EQ(b.prompt.texts.size(), 2);  // the offer and the completed box only
    // The window's own settings aside.
    EXPECT_EQ(b.home.everything().filter(QRegularExpression("^(?!~/\\.qttest)")), QStringList{"~/Downloads"});
}

TEST(UpdateDownload, ExitAsksWhileDownloadingAndStopsOnYes) {
    DownloadBench b{QByteArray()};
    // Sends 256 KB of 4 MB and then nothing, so the download is still running at each of the
    // questions below.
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
    // -1 is the value of a window that has not been closed; Yes further down turns it into 1.
    EXPECT_EQ(window.resultCode, -1);  // still open
    EXPECT_TRUE(window.m_updateManager->m_downloading);

    // A check by hand meanwhile only says that a download runs.
    b.prompt.texts.clear();
    // The running download must not be disturbed: the check ends with its own message, and no
    // second offer is recorded.
    ASSERT_TRUE(check(*window.m_updateManager, false));
    ASSERT_EQ(b.prompt.texts.size(), 1);
    EXPECT_TRUE(b.prompt.texts[0].startsWith("Download already started|"));

    b.prompt.answer = true;
    window.cancelClicked();
    EXPECT_EQ(window.resultCode, 1);
    EXPECT_FALSE(window.m_updateManager->m_downloading);
    // Lets the events queued by the stopped download run before the folder is searched for a
    // partial file.
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.home.files().isEmpty());
}

// The exit question asked while a download runs goes when the download ends, finished or failed:
// the box the end opens is the only one showing, and once it is answered the window stays open
// without a question about a download that no longer runs. The real boxes are shown (offscreen)
// and answered by clicks.
TEST(UpdateDownload, ExitQuestionClosesWhenTheDownloadEnds) {
    struct Case {
        const char* name;
        bool completes;                      // the server sends the rest of the body, else it hangs up
        const char* endBox;                  // the box the end opens
        QMessageBox::StandardButton answer;  // its button clicked
    };
    const Case cases[] = {{"finished", true, "Download completed", QMessageBox::Cancel},
                          {"failed", false, "Download Failed", QMessageBox::Ok}};
    for (const Case& c : cases) {
        const int size = 512 << 10, half = size / 2;
        DownloadBench b{QByteArray()};
        // Becomes null by itself when the socket is deleted, so the timer below cannot use a dead
        // connection.
        QPointer<QTcpSocket> socket;
        b.onInstaller = [&](QTcpSocket* s) {
            socket = s;
            // The first half of the 512 KB arrives at once and the rest is held back until the
            // exit question is on the screen.
            s->write(head(size) + QByteArray(half, 'x'));
        };
        SmallWindow w;
        MyMainWindow& window = *w.window;
        ASSERT_NE(window.m_updateManager, nullptr);
        ASSERT_TRUE(check(*window.m_updateManager, false)) << c.name;
        ASSERT_TRUE(window.m_updateManager->m_downloading) << c.name;

        // Looks through the top-level windows instead of asking for the active modal one, because
        // the test has to notice two boxes showing at the same time.
        auto visibleBox = [](const QString& text) -> QMessageBox* {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top))
                    if (box->isVisible() && box->text() == text) return box;
            return nullptr;
        };
        bool asked = false, endShown = false, askedWithEnd = false, askedAfterEnd = false;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            QMessageBox* question = visibleBox("Downloading updates");
            // On first sight of the question the download is brought to its end: with the second
            // half sent it completes, with the connection closed at half the declared length it
            // fails.
            if (question && !asked && socket) {
                asked = true;
                if (c.completes) socket->write(QByteArray(size - half, 'x'));
                socket->disconnectFromHost();
            }
            if (QMessageBox* end = visibleBox(c.endBox)) {
                endShown = true;
                // Remembers whether the question was still visible beside the end's box in any
                // tick, then answers the end's box and leaves the question for a later tick.
                askedWithEnd = askedWithEnd || question;
                end->button(c.answer)->click();
                return;
            }
            // Only a question left over from before the end, or a test gone wrong, is answered here.
            if (question && (endShown || clock.elapsed() > 10000)) {
                askedAfterEnd = endShown;
                question->button(QMessageBox::No)->click();
            }
        });
        poll.start(20);
        NXPrompt::install(nullptr);  // the real boxes
        // Blocks while the question is open, so everything the timer does happens inside this
        // call. Afterwards the recording prompt is put back for the rest of the case.
        window.cancelClicked();
        NXPrompt::install(&b.prompt);
        poll.stop();

        EXPECT_TRUE(asked) << c.name;
        EXPECT_TRUE(endShown) << c.name;
        EXPECT_FALSE(askedWithEnd) << c.name << ": the exit question still shows with " << c.endBox;
        EXPECT_FALSE(askedAfterEnd) << c.name << ": the exit question outlives the download";
        // The question disappeared without an answer, which must not count as Yes: the window
        // stays open.
        EXPECT_EQ(window.resultCode, -1) << c.name;  // still open
        EXPECT_FALSE(window.m_updateManager->m_downloading) << c.name;
    }
}

TEST(UserGuide, OpensTheShippedGuideOrSaysWhereItIs) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    SmallWindow w;
    const QString guide = NXPaths::dataDir() + "/Docs/UsersGuide.html";
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << guide.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* topic :
         {"masks", "Presets", "host editor", "Lens", "Bokeh", "focal plane", "<b>Show</b>"})
        EXPECT_TRUE(text.contains(topic)) << topic;
    // The window has no trimap view, and keep and cut strokes are the mask as painted.
    for (const char* untrue : {"Trimap", "Ctrl+3", "edge-aware", "soft mask from your strokes"})
        EXPECT_FALSE(text.contains(untrue)) << untrue;

    {
        // The viewer lives in this block only. Leaving it unregisters the handler, so the next
        // request goes to the offscreen desktop, which cannot open the file.
        Viewer viewer;
        // Called by name through Qt's meta-object system, which works for a slot whatever its
        // access.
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

namespace {

QString readText(const QString& path) {
    QFile file(path);
    // A missing file gives an empty text; the callers check for that before comparing, as two
    // empty guides would agree in everything.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The texts of every element of the tag, in order, blanks and line breaks made one blank.
QStringList elements(const QString& html, const QString& tag) {
    QStringList found;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QString("<%1>(.*?)</%1>").arg(tag), QRegularExpression::DotMatchesEverythingOption)
            .globalMatch(html);
    while (it.hasNext()) found << it.next().captured(1).simplified();
    return found;
}

}  // namespace

// Under the Japanese locale the window opens the Japanese guide: the English guide's content in
// Japanese, with the names on the screen as the screen shows them.
TEST(UserGuide, UnderJapaneseTheJapaneseGuideOpens) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    // Declared before the window, so the override holds while the window is built and is lifted
    // only after it has been destroyed, also when an assertion leaves the test early.
    struct JapaneseLocale {
        JapaneseLocale() { nxSetLocaleOverride("ja_JP"); }
        ~JapaneseLocale() { nxSetLocaleOverride(QString()); }
    } locale;
    SmallWindow w;
    Viewer viewer;
    QMetaObject::invokeMethod(w.window.get(), "getUserGuide");
    const QString guide = NXPaths::dataDir() + "/Docs/UsersGuide_jp.html";
    ASSERT_EQ(viewer.opened.size(), 1);
    EXPECT_EQ(viewer.opened[0], QUrl::fromLocalFile(guide));
    EXPECT_TRUE(prompt.texts.isEmpty());

    const QString english = readText(NXPaths::dataDir() + "/Docs/UsersGuide.html");
    const QString japanese = readText(guide);
    ASSERT_FALSE(english.isEmpty());
    ASSERT_FALSE(japanese.isEmpty()) << guide.toStdString();
    EXPECT_TRUE(japanese.contains("<html lang=\"ja\">"));
    EXPECT_TRUE(japanese.contains("<h1>Nuvex Vistrel – ユーザーガイド</h1>"));
    // Equal numbers of headings, list items and table heads show that no section or entry was left
    // out, without comparing the translated words. The key names are compared as they stand,
    // because they are not translated.
    for (const char* tag : {"h2", "li", "th"})
        EXPECT_EQ(elements(japanese, tag).size(), elements(english, tag).size()) << tag;
    EXPECT_EQ(elements(japanese, "kbd"), elements(english, "kbd"));
    // Every name on the screen that the English guide names; its headings such as "Left:" and the
    // term "focal plane" are translated, and no Japanese run offers the download's Install.
    const QStringList named = elements(japanese, "b");
    for (const QString& name : elements(english, "b"))
        if (!name.endsWith(':') && name != "focal plane" && name != "Install")
            EXPECT_TRUE(named.contains(name)) << name.toStdString();
    // Under this locale the menu has no update check.
    EXPECT_TRUE(japanese.contains("メニューに <b>Check for Updates...</b> はなく"));
}

#include "test_update.moc"
