#include "NxUpdateManager.h"

#include <QDate>
#include <QDesktopServices>
#include <QDomDocument>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QVersionNumber>
#include <cstdio>

#include "MyImageData.h"
#include "NXPrompt.h"

namespace {

const char kDefaultHost[] = "updates.nuvexlabs.com";
const char kDefaultPath[] = "/updates/nuvexvistrel_linux.txt";
const int kMaxDescriptionBytes = 64 * 1024;

bool isLoopback(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

}  // namespace

NxUpdateManager::NxUpdateManager(NxProgressSink* window) : QObject(nullptr), m_window(window) {
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

NxUpdateManager::~NxUpdateManager() {}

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

void NxUpdateManager::box(const QString& text, const QString& informative) {
    NXPrompt::current()->message(NXPrompt::Information, text, informative);
}

void NxUpdateManager::doUpdate(bool automatic) {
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
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_checkManager->get(request);
    if (m_manual && m_window) m_window->doProgressProc(10, 100);
}

void NxUpdateManager::autoUpd_Parse(QNetworkReply* reply) {
    reply->deleteLater();
    if (m_manual && m_window) m_window->doProgressProc(100, 100);
    struct Done {
        NxUpdateManager* m;
        ~Done() { emit m->checkFinished(); }
    } done{this};
    if (reply->error() != QNetworkReply::NoError) {
        if (m_manual) box("Check For Update failed", tr("%1. \n").arg(reply->errorString()));
        return;
    }
    const QByteArray body = reply->read(kMaxDescriptionBytes + 1);
    QDomDocument doc;
    if (body.size() > kMaxDescriptionBytes || !doc.setContent(body)) {
        if (m_manual)
            box("Check For Update failed",
                tr("The software has encountered an internal error with checking for updates. \n"));
        return;
    }
    const QDomElement root = doc.documentElement();
    m_productName = root.tagName().replace("Nuvex", "Nuvex ");
    if (root.tagName() != "NuvexVistrel") {
        std::fprintf(stderr, "%s is Not a NuvexVistrelupdate file, \n", qPrintable(m_productName));
        return;
    }
    const QDomElement version = root.firstChildElement();
    if (version.isNull() || version.tagName() != "version") return;
    const QString text = version.text().trimmed();
    if (!isValidVersion(text)) {
        if (m_manual)
            box("Check For Update failed",
                tr("The software has encountered an internal error with checking for updates. \n"));
        return;
    }
    m_newestVersion = text;
    if (QVersionNumber::fromString(m_currentVersion) >= QVersionNumber::fromString(text)) {
        if (m_manual) box("Updates Not Available", tr("You are running the latest version of the software. \n"));
        return;
    }
    QString notes;
    const QDomElement n = root.firstChildElement("notes");
    if (!n.isNull()) notes = n.text().left(4000);
    const QString question = tr("Version V%1 is available. Do you want to open the download page now?").arg(text) +
                             (notes.isEmpty() ? QString() : "\n\n" + notes);
    if (!NXPrompt::current()->question("Updates Available.", question)) return;
    QUrl page(QSettings().value("DOWNLOAD_PAGE_URL", "https://www.nuvexlabs.com/vistrel/download").toString());
    // Only a web page is opened, never a file or a program.
    if (page.isValid() && (page.scheme() == "https" || (page.scheme() == "http" && isLoopback(page.host()))))
        openUrl(page);
}
