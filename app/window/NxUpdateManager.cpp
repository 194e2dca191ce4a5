#include "NxUpdateManager.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QTimerEvent>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include "MyImageData.h"
#include "NXPrompt.h"

namespace {

const char kDefaultHost[] = "updates.nuvexlabs.com";
const char kDefaultPath[] = "/updates/nuvexvistrel_linux.txt";
const int kMaxDescriptionBytes = 64 * 1024;
// Attribute of the "link" element with this system's installer, and of its checksum.
const char kLinkAttribute[] = "leopard_setup";
const char kChecksumAttribute[] = "leopard_setup_sha256";

bool isLoopback(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

QString tooManyRedirects() {
    return QObject::tr("The server redirected more than %1 times.").arg(NxUpdateManager::kMaxRedirects);
}

// Redirects are followed here rather than by the network module, which loses the answer of a
// longer chain and reports it as an empty success.
QNetworkRequest safeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

bool isRedirect(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status >= 301 && status <= 303) || status == 307 || status == 308;
}

// Where a finished redirect leads: only to an address the program would fetch from in the first
// place, and only a few times; else why not, through stopped. Nothing for a reply already stopped
// or failed.
QUrl redirectTarget(QNetworkReply* reply, int* hops, QString* stopped) {
    if (!stopped->isEmpty() || reply->error() != QNetworkReply::NoError) return QUrl();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!isRedirect(reply) || location.isEmpty()) return QUrl();
    if (++*hops > NxUpdateManager::kMaxRedirects) {
        *stopped = tooManyRedirects();
        return QUrl();
    }
    const QUrl to = reply->url().resolved(location);
    if (!NxUpdateManager::isSafeRedirect(reply->url(), to)) {
        *stopped = QObject::tr("The server redirected to an address that is not https.");
        return QUrl();
    }
    return to;
}

// What the finished reply says against being a complete answer, empty when nothing. The request
// asks for the whole file, so only 200 brings it: 206 is a part, other successes no file at all.
QString incompleteAnswer(QNetworkReply* reply, qint64 received) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) return QObject::tr("The server answered with status %1.").arg(status);
    if (received == 0) return QObject::tr("The server sent no data.");
    return QString();
}

// The reply's declared size when it is larger than limit.
bool declaresMoreThan(QNetworkReply* reply, qint64 limit) {
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && length > limit;
}

}  // namespace

// Inflates a compressed answer as it arrives, so its size is known before it is all in memory.
struct NxInflater {
    z_stream z{};
    bool active = false;
    NxInflater() { active = inflateInit2(&z, MAX_WBITS + 32) == Z_OK; }
    ~NxInflater() {
        if (active) inflateEnd(&z);
    }
    // Appends the inflated bytes of in to out, stopping once out holds more than limit bytes;
    // false for data that does not inflate.
    bool feed(const QByteArray& in, QByteArray& out, int limit) {
        if (!active) return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        char buffer[16384];
        while (z.avail_in > 0 && out.size() <= limit) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            const int r = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, int(sizeof(buffer) - z.avail_out));
            if (r == Z_STREAM_END) break;
            if (r != Z_OK) return false;
        }
        return true;
    }
};

NxUpdateManager::NxUpdateManager(NxProgressSink* window) : QObject(nullptr), m_window(window) {}

NxUpdateManager::~NxUpdateManager() {
    // The aborted replies finish at once: silently, since nobody is left to answer.
    m_manual = false;
    m_downloading = false;
    if (m_downloadReply) m_downloadReply->abort();
    if (m_checkReply) m_checkReply->abort();
    delete m_progressDialog;
}

QUrl NxUpdateManager::descriptionUrl() {
    QSettings s;
    const QString hostPort = s.value("UPDATE_HOST", kDefaultHost).toString().trimmed();
    QString path = s.value("UPDATE_PATH", kDefaultPath).toString();
    if (!path.startsWith('/')) path.prepend('/');
    QUrl url;
    url.setScheme("https");
    const int colon = hostPort.lastIndexOf(':');
    const QString host = colon > 0 ? hostPort.left(colon) : hostPort;
    url.setHost(host);
    if (colon > 0) url.setPort(hostPort.mid(colon + 1).toInt());
    url.setPath(path);
    if (isLoopback(host)) url.setScheme("http");
    return url.isValid() && !host.isEmpty() ? url : QUrl();
}

bool NxUpdateManager::isValidVersion(const QString& text) {
    static const QRegularExpression re("^\\d+(\\.\\d+)*$");
    return text.size() <= 32 && re.match(text).hasMatch();
}

int NxUpdateManager::compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split('.'), pb = b.split('.');
    for (int i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        QString x = i < pa.size() ? pa[i] : QString(), y = i < pb.size() ? pb[i] : QString();
        // As digit strings: no part is too large to compare.
        while (x.startsWith('0')) x.remove(0, 1);
        while (y.startsWith('0')) y.remove(0, 1);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        const int c = QString::compare(x, y);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

bool NxUpdateManager::isSafeUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && isLoopback(url.host()));
}

bool NxUpdateManager::isSafeRedirect(const QUrl& from, const QUrl& to) {
    // Plain http to this machine is for a local server; an https answer never leads there.
    return isSafeUrl(to) &&
           (from.scheme() != QLatin1String("https") || to.scheme() == QLatin1String("https"));
}

void NxUpdateManager::box(const QString& text, const QString& informative) {
    NXPrompt::current()->notice(text, informative);
}

void NxUpdateManager::doUpdate(bool automatic) {
    if (!automatic && m_downloading) {
        box("Download already started",
            tr("Download of the update has already started and is not yet finished.\n"));
        emit checkFinished();
        return;
    }
    if (m_checkReply) {
        // One check at a time; the running one answers the user when asked for by hand.
        if (!automatic) m_manual = true;
        return;
    }
    m_manual = !automatic;
    QSettings s;
    if (automatic) {
        if (!s.value("ENABLE_AUTOUPD", false).toBool()) return;
        const QDate last = QDate::fromString(s.value("LAST_AUTOUPD", "20100101").toString(), "yyyyMMdd");
        const QDate today = QDate::currentDate();
        if (last.isValid() && last >= today) return;
        s.setValue("LAST_AUTOUPD", today.toString("yyyyMMdd"));
    }
    const QUrl url = descriptionUrl();
    if (!url.isValid()) {
        if (m_manual) box("Check For Update failed", tr("The update host setting is not a host name. \n"));
        emit checkFinished();
        return;
    }
    // Made at the first check: most runs never ask, and the network module loads plug-ins.
    if (!m_checkManager) {
        m_checkManager = new QNetworkAccessManager(this);
        connect(m_checkManager, &QNetworkAccessManager::finished, this, &NxUpdateManager::autoUpd_Parse);
        m_checkTimer = new QTimer(this);
        m_checkTimer->setSingleShot(true);
        connect(m_checkTimer, &QTimer::timeout, this, [this]() {
            if (!m_checkReply) return;
            m_checkStopped = tr("The update server did not answer in time.");
            m_checkReply->abort();
        });
    }
    m_checkStopped.clear();
    m_checkHops = 0;
    requestCheck(url);
    m_checkTimer->start(m_checkTimeoutMs);
    if (m_manual && m_window) m_window->doProgressProc(10, 100);
}

void NxUpdateManager::requestCheck(const QUrl& url) {
    m_checkBody.clear();
    m_checkReceived = 0;
    m_checkInflater.reset();
    QNetworkRequest request = safeRequest(url);
    // Asked for here, a compressed answer is left to us: inflated and counted as it comes, so a
    // huge or inflating answer is stopped at the limit instead of being buffered whole.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    QNetworkReply* reply = m_checkManager->get(request);
    m_checkReply = reply;
    reply->setReadBufferSize(kMaxDescriptionBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() {
        if (reply != m_checkReply) return;
        if (declaresMoreThan(reply, kMaxDescriptionBytes)) {
            m_checkStopped =
                tr("The update server's answer is larger than %1 KB.").arg(kMaxDescriptionBytes / 1024);
            reply->abort();
            return;
        }
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
            m_checkInflater.reset(new NxInflater);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        if (reply == m_checkReply) takeCheckBytes(reply);
    });
}

void NxUpdateManager::autoUpd_Parse(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_checkReply) return;
    const QUrl next = redirectTarget(reply, &m_checkHops, &m_checkStopped);
    if (next.isValid()) {
        requestCheck(next);
        return;
    }
    m_checkReply = nullptr;
    if (m_checkTimer) m_checkTimer->stop();
    if (m_manual && m_window) m_window->doProgressProc(100, 100);
    struct Done {
        NxUpdateManager* m;
        ~Done() { emit m->checkFinished(); }
    } done{this};
    const QString internalError =
        tr("The software has encountered an internal error with checking for updates. \n");
    if (!m_checkStopped.isEmpty()) {
        if (m_manual) box("Check For Update failed", tr("%1 \n").arg(m_checkStopped));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (m_manual) box("Check For Update failed", tr("%1. \n").arg(reply->errorString()));
        return;
    }
    takeCheckBytes(reply);
    if (!m_checkStopped.isEmpty()) {
        if (m_manual) box("Check For Update failed", tr("%1 \n").arg(m_checkStopped));
        return;
    }
    const QByteArray body = m_checkBody;
    m_checkBody.clear();
    QDomDocument doc;
    if (body.size() > kMaxDescriptionBytes || !doc.setContent(body)) {
        if (m_manual) box("Check For Update failed", internalError);
        return;
    }
    const QDomElement root = doc.documentElement();
    m_productName = root.tagName().replace("Nuvex", "Nuvex ");
    if (root.tagName() != "NuvexVistrel") {
        std::fprintf(stderr, "%s is Not a NuvexVistrelupdate file, \n", qPrintable(m_productName));
        if (m_manual) box("Check For Update failed", internalError);
        return;
    }
    const QDomElement version = root.firstChildElement();
    const QString text = version.text().trimmed();
    if (version.isNull() || version.tagName() != "version" || !isValidVersion(text)) {
        if (m_manual) box("Check For Update failed", internalError);
        return;
    }
    m_newestVersion = text;
    if (compareVersions(m_currentVersion, text) >= 0) {
        if (m_manual)
            box("Updates Not Available", tr("You are running the latest version of the software. \n"));
        return;
    }
    const QDomElement link = version.nextSiblingElement();
    if (link.isNull()) {
        box("Updates Available.", tr("A newer version of the software is available, \nplease go to our "
                                     "download page to download the "
                                     "update."));
        return;
    }
    // Only this description's own link: never one an earlier check offered.
    const bool linked = link.tagName() == "link";
    m_installerLink = linked ? link.attribute(kLinkAttribute).trimmed() : QString();
    m_installerSha256 = linked ? link.attribute(kChecksumAttribute).trimmed().toLower() : QString();
    // A checksum given but unusable is never taken for none.
    static const QRegularExpression sha256("^[0-9a-f]{64}$");
    if (linked && link.hasAttribute(kChecksumAttribute) && !sha256.match(m_installerSha256).hasMatch()) {
        m_installerLink.clear();
        m_installerSha256.clear();
        if (m_manual)
            box("Check For Update failed",
                tr("The update description gives a checksum that is not 64 hexadecimal digits. \n"));
        return;
    }
    QString notes;
    const QDomElement n = link.nextSiblingElement();
    if (!n.isNull() && n.tagName() == "notes") notes = n.text().left(4000);
    if (!NXPrompt::current()->confirm("Updates Available.",
                                      tr("Do you want to download version V%1 now?").arg(text), notes, true))
        return;
    if (m_downloading) {
        box("Download already started",
            tr("Download of the update has already started and is not yet finished.\n"));
        return;
    }
    startDownload();
}

void NxUpdateManager::takeCheckBytes(QNetworkReply* reply) {
    // A redirect's own text is no part of the answer.
    if (isRedirect(reply)) {
        reply->readAll();
        return;
    }
    while (m_checkStopped.isEmpty() && reply->bytesAvailable() > 0) {
        const QByteArray raw = reply->read(16384);
        if (raw.isEmpty()) break;
        m_checkReceived += raw.size();
        if (!m_checkInflater)
            m_checkBody += raw;
        else if (!m_checkInflater->feed(raw, m_checkBody, kMaxDescriptionBytes))
            m_checkStopped = tr("The update server's answer does not decompress.");
        if (m_checkStopped.isEmpty() &&
            (m_checkBody.size() > kMaxDescriptionBytes || m_checkReceived > kMaxDescriptionBytes))
            m_checkStopped =
                tr("The update server's answer is larger than %1 KB.").arg(kMaxDescriptionBytes / 1024);
        if (!m_checkStopped.isEmpty()) reply->abort();
    }
}

QString NxUpdateManager::downloadFolder() const {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return folder;
}

QString NxUpdateManager::downloadFileName(const QUrl& url) {
    // The name comes from the server: only characters that mean nothing to a path or a shell,
    // and never a hidden or dot name.
    QString name;
    for (const QChar c : url.fileName())
        name +=
            (c.isLetterOrNumber() && c.unicode() < 128) || QStringLiteral(" ._+-()").contains(c) ? c : '_';
    while (name.startsWith('.') || name.startsWith(' ') || name.startsWith('-')) name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() || name.size() > 200 ? QStringLiteral("download") : name;
}

QString NxUpdateManager::desktopPath() const {
    const QString home = QDir::homePath();
    const QString desktop = home + "/Desktop";
    return (QFileInfo(desktop).isDir() ? desktop : home) + '/' + m_fileName;
}

void NxUpdateManager::downloadFailed(const QString& why) {
    box("Download Failed",
        tr("Download of the update has encountered a problem. \nPlease refer to the error message "
           "below for possible cause. \n%1")
            .arg(why));
}

void NxUpdateManager::startDownload() {
    const QUrl url(m_installerLink);
    if (!isSafeUrl(url)) {
        downloadFailed(tr("The address of the update is not an https address."));
        emit downloadEnded();
        return;
    }
    const QString folder = downloadFolder();
    m_partFile.reset(new QTemporaryFile(folder + "/.nuvexvistrel-update-XXXXXX.part"));
    if (!QDir().mkpath(folder) || !m_partFile->open()) {
        downloadFailed(tr("The download folder %1 cannot be written.").arg(QDir::toNativeSeparators(folder)));
        m_partFile.reset();
        emit downloadEnded();
        return;
    }
    m_downloadHash.reset();
    m_downloadedBytes = 0;
    m_downloadStopped.clear();
    m_downloadClock.start();

    m_progressDialog = new QProgressDialog(
        nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    // The name comes from the description: shown as text, never as markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    m_progressDialog->setLabel(label);
    m_progressDialog->setWindowTitle(tr("Download In Progress"));
    m_progressDialog->setLabelText(tr("Downloading %1 ...").arg(url.fileName()));
    m_progressDialog->setWindowIcon(QIcon(":resources/myApp_icon.png"));
    m_progressDialog->setWindowOpacity(0.66667);
    m_progressDialog->setRange(0, 100);
    m_progressDialog->setValue(0);
    // It stays up at 100 until the download has been saved.
    m_progressDialog->setAutoReset(false);
    m_progressDialog->setAutoClose(false);
    m_progressDialog->setFixedSize(400, 80);
    m_progressDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_progressDialog->move(area.left(), area.bottom() - 80);
    }
    connect(m_progressDialog, &QProgressDialog::canceled, this, &NxUpdateManager::autoUpd_cancelled);
    m_downloading = true;

    if (!m_downloadManager) {
        m_downloadManager = new QNetworkAccessManager(this);
        connect(m_downloadManager, &QNetworkAccessManager::finished, this,
                &NxUpdateManager::autoUpd_downloadFinished);
    }
    m_downloadHops = 0;
    requestDownload(url);
    if (!m_rateTimer) {
        m_rateTimer = new QTimer(this);
        connect(m_rateTimer, &QTimer::timeout, this, &NxUpdateManager::checkDownloadRate);
    }
    m_rateTimer->start(std::min(1000, std::max(100, m_downloadGraceMs / 4)));
    QTimer::singleShot(0, m_progressDialog, &QWidget::show);
}

void NxUpdateManager::requestDownload(const QUrl& url) {
    QNetworkRequest request = safeRequest(url);
    request.setTransferTimeout(m_downloadStallMs);
    // The file's own bytes, which the checksum is of: left alone, the network module asks for
    // compression, and passes an encoding it does not know on as if it were the file.
    request.setRawHeader("Accept-Encoding", "identity");
    m_downloadReply = m_downloadManager->get(request);
    QNetworkReply* reply = m_downloadReply;
    reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::downloadProgress, this, &NxUpdateManager::autoUpd_Progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() {
        if (reply != m_downloadReply || isRedirect(reply)) return;
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            m_downloadStopped = tr("The server sent the update encoded as \"%1\", which was not asked for.")
                                    .arg(QString::fromLatin1(encoding.left(40)));
        else if (declaresMoreThan(reply, m_maxDownloadBytes))
            m_downloadStopped = tr("The update is larger than %1 MB.").arg(m_maxDownloadBytes >> 20);
        if (!m_downloadStopped.isEmpty()) reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        if (reply == m_downloadReply) takeDownloadBytes();
    });
}

// A server that trickles bytes never trips the stall timeout: past the grace period the download
// must keep up a minimum average rate.
void NxUpdateManager::checkDownloadRate() {
    if (!m_downloadReply || !m_downloadStopped.isEmpty()) {
        m_rateTimer->stop();
        return;
    }
    const qint64 elapsed = m_downloadClock.elapsed();
    if (elapsed < m_downloadGraceMs) return;
    if (m_downloadedBytes * 1000 >= m_minDownloadRate * elapsed) return;
    m_rateTimer->stop();
    m_downloadStopped = tr("The download is too slow to finish: less than %1 bytes a second on average "
                           "after %2 seconds.")
                            .arg(m_minDownloadRate)
                            .arg(elapsed / 1000);
    m_downloadReply->abort();
}

// Moves what has arrived into the part file, stopping the download once it passes the limit.
void NxUpdateManager::takeDownloadBytes() {
    if (!m_downloadReply || !m_partFile || !m_downloadStopped.isEmpty()) return;
    if (isRedirect(m_downloadReply)) {
        m_downloadReply->readAll();
        return;
    }
    while (m_downloadReply->bytesAvailable() > 0) {
        const QByteArray chunk = m_downloadReply->read(1 << 20);
        if (chunk.isEmpty()) break;
        m_downloadedBytes += chunk.size();
        if (m_downloadedBytes > m_maxDownloadBytes) {
            m_downloadStopped = tr("The update is larger than %1 MB.").arg(m_maxDownloadBytes >> 20);
            m_downloadReply->abort();
            return;
        }
        m_downloadHash.addData(chunk);
        if (m_partFile->write(chunk) != chunk.size()) {
            m_downloadStopped = tr("The download could not be written: %1").arg(m_partFile->errorString());
            m_downloadReply->abort();
            return;
        }
    }
}

void NxUpdateManager::autoUpd_Progress(qint64 done, qint64 total) {
    if (!m_progressDialog) return;
    const int value = done >= total ? 100 : static_cast<int>(double(done) / double(total) * 100.0);
    m_progressDialog->setValue(value);
}

void NxUpdateManager::closeProgressDialog() {
    if (!m_progressDialog) return;
    QProgressDialog* dialog = m_progressDialog;
    m_progressDialog = nullptr;
    // Closing the dialog reports a cancel: not ours.
    disconnect(dialog, nullptr, this, nullptr);
    dialog->close();
    dialog->deleteLater();
}

void NxUpdateManager::dropPartFile() { m_partFile.reset(); }

void NxUpdateManager::autoUpd_cancelled() {
    // A download whose end was seen has said it stopped already.
    const bool running = m_downloading && m_downloadReply;
    m_downloading = false;
    if (m_rateTimer) m_rateTimer->stop();
    // The aborted reply still finishes, silently since the flag is down.
    if (m_downloadReply) m_downloadReply->abort();
    closeProgressDialog();
    dropPartFile();
    if (running) emit downloadStopped();
}

void NxUpdateManager::autoUpd_downloadFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_downloadReply) return;
    const QUrl next = redirectTarget(reply, &m_downloadHops, &m_downloadStopped);
    if (next.isValid()) {
        requestDownload(next);
        return;
    }
    struct Done {
        NxUpdateManager* m;
        ~Done() { emit m->downloadEnded(); }
    } done{this};
    if (m_rateTimer) m_rateTimer->stop();
    closeProgressDialog();
    if (m_downloading) emit downloadStopped();
    if (reply->error() == QNetworkReply::NoError) takeDownloadBytes();
    m_downloadReply = nullptr;
    QString why = m_downloadStopped;
    if (why.isEmpty() && reply->error() != QNetworkReply::NoError) why = reply->errorString();
    if (why.isEmpty()) why = incompleteAnswer(reply, m_downloadedBytes);
    if (why.isEmpty() && !m_installerSha256.isEmpty() &&
        m_downloadHash.result().toHex() != m_installerSha256.toLatin1())
        why = tr("The downloaded file does not match the checksum of the update description.");
    if (!why.isEmpty()) {
        if (m_downloading) {
            downloadFailed(why);
            autoUpd_cancelled();
        }
        dropPartFile();
        return;
    }
    m_downloading = false;
    offerDownload(reply);
    dropPartFile();
}

void NxUpdateManager::offerDownload(QNetworkReply* reply) {
    m_fileName = downloadFileName(reply->url());
    const int chosen = NXPrompt::current()->choice(
        "Download completed",
        tr("The update %1 is completely downloaded. \nClick Install button to exit the plug-in and "
           "install the update, \nor click Save button to save the file and install at a later time.")
            .arg(m_fileName),
        {tr("Install"), tr("Save")}, 0);
    if (chosen == 0)
        install();
    else if (chosen == 1)
        offerSave(m_partFile.get());
}

// Asks where to save data; a cancelled dialog writes nothing. A save that fails says why and asks
// again, so the update is lost only when the user gives up on it.
void NxUpdateManager::offerSave(QIODevice* data) {
    QString proposed = desktopPath();
    for (;;) {
        const QString target = NXPrompt::current()->saveFileName(tr("Save File"), proposed, QString());
        if (target.isEmpty()) return;
        data->seek(0);
        if (saveToDisk(target, data)) return;
        downloadFailed(tr("The update could not be saved as %1: %2 \nChoose another name, or cancel to "
                          "discard the update.")
                           .arg(QDir::toNativeSeparators(target), m_saveError));
        proposed = target;
    }
}

void NxUpdateManager::install() {
    // A folder of our own: a name in the shared temporary folder could be anyone's link. A missing
    // temporary folder gives an empty path, which would put it at the root of the file system.
    const QString temp = QDir::tempPath();
    m_installDir.reset(!temp.isEmpty() && QFileInfo(temp).isDir()
                           ? new QTemporaryDir(temp + "/nuvexvistrel-install-XXXXXX")
                           : nullptr);
    m_installFile =
        m_installDir && m_installDir->isValid() ? m_installDir->path() + '/' + m_fileName : QString();
    m_partFile->seek(0);
    if (m_installFile.isEmpty() || !saveToDisk(m_installFile, m_partFile.get())) {
        downloadFailed(tr("The update could not be saved in the temporary folder %1. \nSave it to a file "
                          "and run the installer manually.")
                           .arg(QDir::toNativeSeparators(
                               temp.isEmpty() ? QString::fromLocal8Bit(qgetenv("TMPDIR")) : temp)));
        dropInstallFile();
        offerSave(m_partFile.get());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_installFile));
    if (m_timerId) killTimer(m_timerId);
    m_timerId = startTimer(500);
}

void NxUpdateManager::dropInstallFile() {
    if (!m_installFile.isEmpty()) QFile::remove(m_installFile);
    m_installDir.reset();
}

void NxUpdateManager::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    const QString volume = m_volumeRoot + "/" + m_productName + " V" + m_newestVersion + " Install";
    if (!QFileInfo(volume).isDir()) {
        ++m_timerTicks;
        if (m_timerTicks < 21) return;
        killTimer(m_timerId);
        m_timerId = 0;
        const int chosen = NXPrompt::current()->choice(
            "Auto Installation failed",
            tr("The update could not be installed automatically. \nClick Save buton to save it to a file "
               "and run the installer maunually.\n"),
            {tr("Save")}, 0);
        if (chosen == 0) {
            QFile file(m_installFile);
            if (file.open(QIODevice::ReadOnly)) offerSave(&file);
        }
        // Saved or not, nothing is left in the temporary folder.
        dropInstallFile();
        return;
    }
    killTimer(m_timerId);
    m_timerId = 0;
    m_fileName.replace(".dmg", "_install.mpkg");
    QDesktopServices::openUrl(QUrl::fromLocalFile(volume + '/' + m_fileName));
    // Removed before the window is told to go, which may take this manager with it.
    dropInstallFile();
    emit closeAsCancelled();
}

bool NxUpdateManager::saveToDisk(const QString& fileName, QIODevice* data) {
    m_saveError.clear();
    const auto fail = [&](const QString& why) {
        m_saveError = why;
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(fileName), qPrintable(why));
        return false;
    };
    if (fileName.isEmpty()) return fail(tr("No file name"));
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0) {
        // A link could lead anywhere, a dangling one as well.
        if (S_ISLNK(st.st_mode)) return fail(tr("The name is a link"));
        if (!S_ISREG(st.st_mode)) return fail(tr("The name is not a regular file"));
    }
    // Written beside the target and renamed onto its name: the rename replaces the entry in that
    // folder itself and never follows what it names.
    const QFileInfo info(fileName);
    QTemporaryFile file(info.absolutePath() + "/.nuvexvistrel-save-XXXXXX");
    if (!file.open()) return fail(file.errorString());
    while (!data->atEnd()) {
        const QByteArray chunk = data->read(1 << 20);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size()) return fail(file.errorString());
    }
    if (!file.flush()) return fail(file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), native.constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return true;
}
