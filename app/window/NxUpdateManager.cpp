#include "NxUpdateManager.h"

#include <QDate>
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
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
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

// Redirects are followed only to addresses the program would fetch from in the first place.
void verifyRedirects(QNetworkReply* reply, QString* stopped) {
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, stopped](const QUrl& to) {
        if (NxUpdateManager::isSafeUrl(to)) {
            emit reply->redirectAllowed();
        } else {
            *stopped = QObject::tr("The server redirected to an address that is not https.");
            reply->abort();
        }
    });
}

QNetworkRequest safeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    return request;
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

void NxUpdateManager::box(const QString& text, const QString& informative) {
    NXPrompt::current()->message(NXPrompt::Information, text, informative);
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
    m_checkBody.clear();
    m_checkStopped.clear();
    m_checkReceived = 0;
    m_checkInflater.reset();
    QNetworkRequest request = safeRequest(url);
    // Asked for here, a compressed answer is left to us: inflated and counted as it comes, so a
    // huge or inflating answer is stopped at the limit instead of being buffered whole.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    QNetworkReply* reply = m_checkManager->get(request);
    m_checkReply = reply;
    verifyRedirects(reply, &m_checkStopped);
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
    m_checkTimer->start(m_checkTimeoutMs);
    if (m_manual && m_window) m_window->doProgressProc(10, 100);
}

void NxUpdateManager::autoUpd_Parse(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_checkReply) return;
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
    QString notes;
    const QDomElement n = link.nextSiblingElement();
    if (!n.isNull() && n.tagName() == "notes") notes = n.text().left(4000);
    const QString question = tr("Do you want to download version V%1 now?").arg(text) +
                             (notes.isEmpty() ? QString() : "\n\n" + notes);
    if (!NXPrompt::current()->questionDefaultYes("Updates Available.", question)) return;
    if (m_downloading) {
        box("Download already started",
            tr("Download of the update has already started and is not yet finished.\n"));
        return;
    }
    startDownload();
}

void NxUpdateManager::takeCheckBytes(QNetworkReply* reply) {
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

QString NxUpdateManager::chosenFileName() const {
    // Only the kind of file is taken from the link, and only a known kind.
    static const char* const kinds[] = {".dmg", ".tar.gz", ".tar.xz", ".tgz", ".zip", ".deb"};
    const QString path = QUrl(m_installerLink).path().toLower();
    QString suffix = ".download";
    for (const char* k : kinds)
        if (path.endsWith(QLatin1String(k))) {
            suffix = k;
            break;
        }
    return "nuvexvistrel-V" + m_newestVersion + "-update" + suffix;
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
    QNetworkRequest request = safeRequest(url);
    request.setTransferTimeout(m_downloadStallMs);
    m_downloadReply = m_downloadManager->get(request);
    QNetworkReply* reply = m_downloadReply;
    verifyRedirects(reply, &m_downloadStopped);
    reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::downloadProgress, this, &NxUpdateManager::autoUpd_Progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() {
        if (reply != m_downloadReply || !declaresMoreThan(reply, m_maxDownloadBytes)) return;
        m_downloadStopped = tr("The update is larger than %1 MB.").arg(m_maxDownloadBytes >> 20);
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        if (reply == m_downloadReply) takeDownloadBytes();
    });
    QTimer::singleShot(0, m_progressDialog, &QWidget::show);
}

// Moves what has arrived into the part file, stopping the download once it passes the limit.
void NxUpdateManager::takeDownloadBytes() {
    if (!m_downloadReply || !m_partFile || !m_downloadStopped.isEmpty()) return;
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
    m_downloading = false;
    // The aborted reply still finishes, silently since the flag is down.
    if (m_downloadReply) m_downloadReply->abort();
    closeProgressDialog();
    dropPartFile();
}

void NxUpdateManager::autoUpd_downloadFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_downloadReply) return;
    struct Done {
        NxUpdateManager* m;
        ~Done() { emit m->downloadEnded(); }
    } done{this};
    closeProgressDialog();
    if (reply->error() == QNetworkReply::NoError) takeDownloadBytes();
    m_downloadReply = nullptr;
    QString why = m_downloadStopped;
    if (why.isEmpty() && reply->error() != QNetworkReply::NoError) why = reply->errorString();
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
    m_fileName = chosenFileName();
    const QString folder = downloadFolder();
    QString target = folder + '/' + m_fileName;
    // Never over a file the user already has.
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = folder + '/' + QString("(%1) ").arg(i) + m_fileName;
    m_partFile->seek(0);
    if (!saveToDisk(target, m_partFile.get())) {
        downloadFailed(tr("The update could not be saved as %1.").arg(QDir::toNativeSeparators(target)));
        dropPartFile();
        return;
    }
    dropPartFile();
    m_installFile = target;
    box("Download completed",
        tr("The update %1 is completely downloaded and saved as \n%2\nIt has not been opened: "
           "install it from there when you are ready. \n")
            .arg(m_fileName, QDir::toNativeSeparators(target)));
}

bool NxUpdateManager::saveToDisk(const QString& fileName, QIODevice* data) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(fileName),
                     qPrintable(file.errorString()));
        return false;
    }
    while (!data->atEnd()) {
        const QByteArray chunk = data->read(1 << 20);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size()) {
            std::fprintf(stderr, "Could not write %s: %s\n", qPrintable(fileName),
                         qPrintable(file.errorString()));
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}
