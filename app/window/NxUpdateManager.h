#pragma once
// Checks the update host for a newer version and offers the download page in the user's
// browser. It downloads and runs nothing itself.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class MyMainWindow;
class NxProgressSink;
class QNetworkAccessManager;
class QNetworkReply;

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

    QString m_currentVersion = "1.2.0";
    QString m_newestVersion;
    QString m_productName;
    bool m_manual = true;
    bool m_downloading = false;
    // Opens the download page; tests replace it.
    std::function<void(const QUrl&)> openUrl;

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);

signals:
    // A check finished (shown or silent); for tests and the status line.
    void checkFinished();

private:
    void box(const QString& text, const QString& informative);
    NxProgressSink* m_window;
    QNetworkAccessManager* m_checkManager = nullptr;
};
