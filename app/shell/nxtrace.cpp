/*
 * Collects "label - value" lines in a memory buffer and turns an error into one more such line
 * plus a message box, or plain text on stderr where no box can be seen. The free nxTrace functions
 * forward to the object in gNxTrace_p and do nothing while it is null. reportError records the
 * error before it shows anything, so a dump chosen in the box already contains it. The button
 * pressed then leads to a saved file, to a knowledge-base page, or to nothing.
 */
#include "nxtrace.h"

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrlQuery>

NxTrace* gNxTrace_p = nullptr;

namespace {

const char kDefaultKbHost[] = "www.nuvexlabs.com";

// On these two Qt platforms no window reaches a screen, so a modal box would wait for a click that
// nobody can make.
bool boxCanBeSeen() {
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

}  // namespace

// The buffer is opened once and stays open until destruction; both put overloads rely on that,
// since seek and write fail on a closed device.
NxTrace::NxTrace() : m_buffer(new QBuffer) { m_buffer->open(QIODevice::ReadWrite); }

NxTrace::~NxTrace() { delete m_buffer; }

void NxTrace::put(const char* label, QVariant value) {
    QByteArray line(label);
    line += " - ";
    // A value that QVariant cannot turn into text gives an empty string, so the line still
    // appears, with nothing after the dash.
    line += value.toString().toUtf8();
    line += '\n';
    // Writing happens at the buffer's current position; going to the end first makes this an
    // append.
    m_buffer->seek(m_buffer->size());
    m_buffer->write(line);
}

void NxTrace::put(const char* label, void* pointer) {
    char p[32];
    std::snprintf(p, sizeof(p), "%p", pointer);
    QByteArray line(label);
    line += " - ";
    line += p;
    line += '\n';
    m_buffer->seek(m_buffer->size());
    m_buffer->write(line);
}

QByteArray NxTrace::text() const { return m_buffer->data(); }

void NxTrace::saveToFile(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", path.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return;
    }
    // The buffer stays open: lines recorded after a dump still land.
    file.write(m_buffer->data());
    file.close();
}

QString NxTrace::errorHeading(int code, const QString& title) {
    const QString heading = QString("Error Code: %1").arg(code);
    // Code 12 with the title "Load" gives "Load - Error Code: 12"; without a title it is just
    // "Error Code: 12".
    return title.isEmpty() ? heading : title + " - " + heading;
}

QUrl NxTrace::knowledgeBaseUrl(const QString& heading) {
    // QSettings() finds its store through the application's organisation and application names, so
    // those must be set before a stored host can take effect.
    const QString host = QSettings().value("KB_HOST", QString(kDefaultKbHost)).toString();
    QUrl url;
    url.setScheme("https");
    url.setHost(host);
    url.setPath("/support/kb/index.php");
    // The heading is free text: every character that means something in a query is escaped.
    const QByteArray q = QUrl::toPercentEncoding(heading);
    // The heading "Load - Error Code: 12" arrives here as Load%20-%20Error%20Code%3A%2012.
    // StrictMode takes such escapes as already encoded.
    url.setQuery("View=search&s=1&q=" + QString::fromLatin1(q) + "&sb=Go", QUrl::StrictMode);
    return url;
}

QString NxTrace::defaultDumpPath() {
    return QDir::homePath() + QDir::separator() + "Desktop" + QDir::separator() + "nxtrace.txt";
}

QMessageBox* NxTrace::buildErrorBox(int code, const QString& title, const QString& text) {
    QMessageBox* box = new QMessageBox;
    box->setIconPixmap(QIcon(":/resources/myApp_icon.png").pixmap(64, 64));
    box->setText(errorHeading(code, title));
    box->setInformativeText(
        text + "<p>" +
        QCoreApplication::translate(
            "NxTrace",
            "The plug-in has encounterred an error, and it will terminate. \n<p>Please contact our "
            "techincal support with the dumped trace file, or \nSearch Nuvex Knowledge Base for possible "
            "solution."));
    QPushButton* dump =
        box->addButton(QCoreApplication::translate("NxTrace", "Dump Trace"), QMessageBox::ActionRole);
    // reportError recognises the pressed button by this object name, because the visible label
    // changes with the translation. Renaming it here means renaming it there.
    dump->setObjectName("dumpTrace");
    QPushButton* search = box->addButton(QCoreApplication::translate("NxTrace", "Search Knowledge Base"),
                                         QMessageBox::ActionRole);
    search->setObjectName("searchKnowledgeBase");
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(dump);
    return box;
}

void NxTrace::reportError(int code, QString title, QString text) {
    const QString heading = errorHeading(code, title);
    put("Error", heading);
    if (!boxCanBeSeen()) {
        std::fprintf(stderr, "%s\n%s\n", heading.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return;
    }
    QMessageBox* box = buildErrorBox(code, title, text);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // The name is copied out before the box is deleted, because the buttons belong to the box and
    // go with it. No button gives an empty choice, which matches neither branch.
    const QString choice = clicked ? clicked->objectName() : QString();
    delete box;
    if (choice == QLatin1String("dumpTrace")) {
        const QString path = QFileDialog::getSaveFileName(
            nullptr, QCoreApplication::translate("NxTrace", "Save File"), defaultDumpPath());
        // A cancelled dialog returns an empty path; the open then fails and saveToFile just prints
        // its message.
        saveToFile(path);
    } else if (choice == QLatin1String("searchKnowledgeBase")) {
        QDesktopServices::openUrl(knowledgeBaseUrl(heading));
    }
}

void nxTrace(const char* label, const QVariant& value) {
    if (gNxTrace_p) gNxTrace_p->put(label, value);
}

void nxTrace(const char* label, void* pointer) {
    if (gNxTrace_p) gNxTrace_p->put(label, pointer);
}
