#pragma once
// The program's trace log: named values as text lines in memory, offered for saving when an
// error is reported. Reached through gNxTrace_p.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

class QBuffer;
class QMessageBox;

class NxTrace {
public:
    NxTrace();
    ~NxTrace();
    NxTrace(const NxTrace&) = delete;
    NxTrace& operator=(const NxTrace&) = delete;

    // "<label> - <value>\n"; text as its bytes, numbers in decimal.
    void put(const char* label, QVariant value);
    // "<label> - <pointer as %p>\n".
    void put(const char* label, void* pointer);
    // Copies the whole trace into the file; the trace goes on recording afterwards.
    void saveToFile(QString path);
    // Everything recorded so far.
    QByteArray text() const;

    // Shows the modal error box and returns when it is closed. Where no one can see a box
    // (the offscreen and minimal platforms) the report goes to the standard error stream.
    void reportError(int code, QString title, QString text);

    // Parts of the report.
    static QString errorHeading(int code, const QString& title);
    // The box as reportError shows it; the caller owns it.
    static QMessageBox* buildErrorBox(int code, const QString& title, const QString& text);
    // The knowledge-base search for a heading; the host is the setting "KB_HOST".
    static QUrl knowledgeBaseUrl(const QString& heading);
    static QString defaultDumpPath();

private:
    QBuffer* m_buffer;
};

extern NxTrace* gNxTrace_p;

// Trace through gNxTrace_p when there is one.
void nxTrace(const char* label, const QVariant& value);
void nxTrace(const char* label, void* pointer);
