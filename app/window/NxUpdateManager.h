#pragma once
// Checks the update host for a newer version, offers it and downloads it with a progress dialog
// into the user's download folder. The downloaded file is never opened or run: the user is told
// where it lies and installs it.
#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class NxProgressSink;
struct NxInflater;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTemporaryFile;
class QTimer;

class NxUpdateManager : public QObject {
    Q_OBJECT
public:
    explicit NxUpdateManager(NxProgressSink* window);
    ~NxUpdateManager() override;

    void doUpdate(bool automatic);
    // Where the description file is fetched: https://UPDATE_HOST + UPDATE_PATH; plain http only
    // for a loopback host.
    static QUrl descriptionUrl();
    // A version text as the description file must give it.
    static bool isValidVersion(const QString& text);
    // Compares two valid versions part by part as whole numbers of any length (a missing part
    // counts as 0): negative, 0 or positive.
    static int compareVersions(const QString& a, const QString& b);
    // An address the program fetches from: https, or plain http to this machine.
    static bool isSafeUrl(const QUrl& url);
    // Writes every byte of data into fileName; the file appears only when all of it is written.
    bool saveToDisk(const QString& fileName, QIODevice* data);

    QString m_currentVersion = "1.2.0";
    QString m_newestVersion;
    QString m_installerLink;
    // Name of the saved download, chosen by the program; the path where it was saved.
    QString m_fileName;
    QString m_installFile;
    QString m_productName;
    // SHA-256 of the installer in hex when the description gives one.
    QString m_installerSha256;
    QProgressDialog* m_progressDialog = nullptr;
    QNetworkReply* m_downloadReply = nullptr;
    bool m_manual = true;
    bool m_downloading = false;

    // Limits; tests make them small.
    qint64 m_maxDownloadBytes = qint64(512) << 20;
    int m_checkTimeoutMs = 30000;
    // A download that receives nothing for this long fails.
    int m_downloadStallMs = 60000;

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);
    void autoUpd_Progress(qint64 done, qint64 total);
    void autoUpd_cancelled();
    void autoUpd_downloadFinished(QNetworkReply* reply);

signals:
    // A check finished (shown or silent); for tests and the status line.
    void checkFinished();
    // A download ended: saved, failed or cancelled.
    void downloadEnded();

private:
    void box(const QString& text, const QString& informative);
    void downloadFailed(const QString& why);
    void startDownload();
    void takeCheckBytes(QNetworkReply* reply);
    void takeDownloadBytes();
    void dropPartFile();
    void closeProgressDialog();
    QString downloadFolder() const;
    QString chosenFileName() const;
    NxProgressSink* m_window;
    QNetworkAccessManager* m_checkManager = nullptr;
    QNetworkAccessManager* m_downloadManager = nullptr;
    // The running check, its bytes so far (as received and inflated) and why it was stopped early.
    QNetworkReply* m_checkReply = nullptr;
    qint64 m_checkReceived = 0;
    std::unique_ptr<NxInflater> m_checkInflater;
    QByteArray m_checkBody;
    QString m_checkStopped;
    QTimer* m_checkTimer = nullptr;
    // The download's bytes until it is complete and checked, beside the final file.
    std::unique_ptr<QTemporaryFile> m_partFile;
    QCryptographicHash m_downloadHash{QCryptographicHash::Sha256};
    qint64 m_downloadedBytes = 0;
    QString m_downloadStopped;
};
