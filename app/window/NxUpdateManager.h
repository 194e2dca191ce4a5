#pragma once
// Checks the update host for a newer version, offers it and downloads it with a progress dialog.
// A verified download is opened only when the user asks to install it, or saved where the user
// says; nothing of it stays on disk otherwise.
#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QUrl>
#include <memory>

class NxProgressSink;
struct NxInflater;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTemporaryDir;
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
    // A redirect the program follows: to a safe address, and never from https to plain http.
    static bool isSafeRedirect(const QUrl& from, const QUrl& to);
    // Writes every byte of data into fileName; the file appears only when all of it is written.
    // Never through a link (a dangling one included) nor over anything but a regular file.
    bool saveToDisk(const QString& fileName, QIODevice* data);
    // The name a downloaded file is offered under: the last part of its address, reduced to
    // characters safe in a file name; "download" when nothing is left.
    static QString downloadFileName(const QUrl& url);

    // Redirects followed for one request before it fails.
    static constexpr int kMaxRedirects = 3;

    QString m_currentVersion = "1.2.0";
    QString m_newestVersion;
    QString m_installerLink;
    // Name of the downloaded image; where Install put it, in a folder of its own in the system's
    // temporary folder.
    QString m_fileName;
    QString m_installFile;
    QString m_productName;
    // SHA-256 of the installer in hex when the description gives one.
    QString m_installerSha256;
    QProgressDialog* m_progressDialog = nullptr;
    QNetworkReply* m_downloadReply = nullptr;
    bool m_manual = true;
    bool m_downloading = false;
    // The timer that waits for the installer volume, and how often it missed (never reset).
    int m_timerId = 0;
    int m_timerTicks = 0;
    // Where mounted volumes appear; tests point it elsewhere.
    QString m_volumeRoot = "/Volumes";

    // Limits; tests make them small.
    qint64 m_maxDownloadBytes = qint64(512) << 20;
    int m_checkTimeoutMs = 30000;
    // A download that receives nothing for this long fails.
    int m_downloadStallMs = 60000;
    // A download that has not averaged this many bytes a second once this long has passed cannot
    // finish in any useful time and fails.
    int m_downloadGraceMs = 60000;
    qint64 m_minDownloadRate = 2048;

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);
    void autoUpd_Progress(qint64 done, qint64 total);
    void autoUpd_cancelled();
    void autoUpd_downloadFinished(QNetworkReply* reply);

signals:
    // A check finished (shown or silent); for tests and the status line.
    void checkFinished();
    // A download ended: saved, installed, failed or cancelled.
    void downloadEnded();
    // A running download stopped (finished, failed or cancelled), before anything about it is
    // shown: what asks about a running download no longer holds.
    void downloadStopped();
    // The installer has been started: the window leaves as cancelled.
    void closeAsCancelled();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void box(const QString& text, const QString& informative);
    void downloadFailed(const QString& why);
    void startDownload();
    void requestCheck(const QUrl& url);
    void requestDownload(const QUrl& url);
    void takeCheckBytes(QNetworkReply* reply);
    void takeDownloadBytes();
    void checkDownloadRate();
    void offerDownload(QNetworkReply* reply);
    void install();
    void offerSave(QIODevice* data);
    void dropInstallFile();
    void dropPartFile();
    void closeProgressDialog();
    QString downloadFolder() const;
    QString desktopPath() const;
    NxProgressSink* m_window;
    QNetworkAccessManager* m_checkManager = nullptr;
    QNetworkAccessManager* m_downloadManager = nullptr;
    // The running check, its bytes so far (as received and inflated) and why it was stopped early.
    QNetworkReply* m_checkReply = nullptr;
    qint64 m_checkReceived = 0;
    std::unique_ptr<NxInflater> m_checkInflater;
    QByteArray m_checkBody;
    QString m_checkStopped;
    int m_checkHops = 0;
    QTimer* m_checkTimer = nullptr;
    // The download's bytes until it is complete and checked, beside the final file.
    std::unique_ptr<QTemporaryFile> m_partFile;
    QCryptographicHash m_downloadHash{QCryptographicHash::Sha256};
    qint64 m_downloadedBytes = 0;
    QString m_downloadStopped;
    int m_downloadHops = 0;
    QElapsedTimer m_downloadClock;
    QTimer* m_rateTimer = nullptr;
    // The folder Install's file lies in; removed with it.
    std::unique_ptr<QTemporaryDir> m_installDir;
    // Why the last saveToDisk failed.
    QString m_saveError;
};
