// Parameter history, snapshots, presets applied to the filter, preferences and the update check.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

#include "MyImageData.h"
#include "NxPreferencesDialog.h"
#include "NxUpdateManager.h"
#include "ParamHistory.h"
#include "windowfakes.h"

namespace {

NXFilterParamGroup* sliderGroup(float value) {
    auto* g = new NXFilterParamGroup;
    g->name = "Blur";
    NXFilterParamDetails d;
    d.name = "Amount";
    d.type = "slider";
    d.currentValue = value;
    g->params["0Amount"] = d;
    return g;
}

struct HistoryBench {
    HistoryBench() : planes(32, 24), view(32, 24, QImage::Format_ARGB32) {
        host.view = &view;
        data.setup(planes.p(0), planes.p(1), planes.p(2), 64, 0x10, 32, 24, &view);
        data.setModule(&module);
        module.groups["1Blur"] = sliderGroup(0.1f);
    }
    ~HistoryBench() { qDeleteAll(module.groups); }
    void set(float v) { module.groups["1Blur"]->params["0Amount"].currentValue = v; }
    float value() { return module.groups["1Blur"]->params["0Amount"].currentValue; }
    HostPlanes planes;
    QImage view;
    FakeHost host;
    FakeModule module;
    MyImageData data{&host};
};

}  // namespace

TEST(ParamHistory, StatusBitsFollowUndoAndRedo) {
    HistoryBench b;
    QSignalSpy status(&b.data, &MyImageData::paramHistoryStatusChange);
    b.data.paramHistoryRequest(1);  // the first preset's state
    EXPECT_EQ(status.last()[0].toInt(), 0);
    b.set(0.5f);
    b.data.paramHistoryRequest(1);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(2);
    EXPECT_EQ(status.last()[0].toInt(), 2);
    EXPECT_FLOAT_EQ(b.value(), 0.1f);
    EXPECT_EQ(b.module.runs, 1);
    b.data.paramHistoryRequest(3);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    EXPECT_FLOAT_EQ(b.value(), 0.5f);
    b.data.paramHistoryRequest(2);
    b.set(0.7f);
    b.data.paramHistoryRequest(1);  // a new change drops the redo entry
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(9);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(0);
    EXPECT_EQ(status.last()[0].toInt(), 0);
}

TEST(ParamHistory, AtCapacityTheOldestStateGoes) {
    HistoryBench b;
    ParamHistory* h = b.data.m_history_p;
    for (int i = 0; i < h->capacity() + 5; ++i) {
        b.set(float(i));
        b.data.paramHistoryRequest(1);
    }
    EXPECT_EQ(h->undoCount(), h->capacity());
    // The newest state is kept: one undo shows the state before it.
    b.data.paramHistoryRequest(2);
    EXPECT_FLOAT_EQ(b.value(), float(h->capacity() + 3));
    while (h->undo()) {
    }
    EXPECT_FLOAT_EQ(b.value(), 5.0f);
}

TEST(Preferences, DefaultsOkAndCancel) {
    SettingsGuard settings;
    {
        NxPreferencesDialog d;
        EXPECT_TRUE(d.m_tooltipBox->isChecked());
        EXPECT_FALSE(d.m_autoUpdateBox->isChecked());
        EXPECT_TRUE(d.m_styleBox->isChecked());
        EXPECT_FALSE(d.m_presetPreviewBox->isChecked());
        d.reject();
    }
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    QSettings().setValue("ENABLE_TOOLTIP", 2);
    {
        NxPreferencesDialog d;
        EXPECT_FALSE(d.m_tooltipBox->isChecked());
        d.m_presetPreviewBox->setChecked(true);
        d.okClicked();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    QSettings s;
    EXPECT_EQ(s.value("ENABLE_TOOLTIP").toInt(), 0);
    EXPECT_EQ(s.value("ENABLE_AUTOUPD").toInt(), 0);
    EXPECT_EQ(s.value("USE_NUVEX_STYLE").toInt(), 1);
    EXPECT_TRUE(s.value("SHOW_PRESET_PREVIEW_AT_STARTUP").toBool());
}

namespace {

// Serves one fixed body over HTTP on 127.0.0.1 and counts the requests it got.
class DescriptionServer {
public:
    explicit DescriptionServer(QByteArray body) : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            QTcpSocket* s = m_server.nextPendingConnection();
            ++requests;
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                if (!s->readAll().contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                s->disconnectFromHost();
            });
        });
        QSettings().setValue("UPDATE_HOST", QString("127.0.0.1:%1").arg(m_server.serverPort()));
        QSettings().setValue("UPDATE_PATH", "/updates/desc.xml");
        QSettings().setValue("DOWNLOAD_PAGE_URL", "http://127.0.0.1/download");
    }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_body;
};

QByteArray description(const char* version) {
    return QByteArray("<NuvexVistrel><version>") + version + "</version><link leopard_setup=\"x\"/>"
           "<notes>Better blur.</notes></NuvexVistrel>";
}

// Runs a check and waits for its end.
void check(NxUpdateManager& m, bool automatic) {
    QEventLoop loop;
    QObject::connect(&m, &NxUpdateManager::checkFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    m.doUpdate(automatic);
    loop.exec();
}

}  // namespace

TEST(UpdateCheck, ComparesVersionsAndOffersThePage) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    struct Case {
        const char* version;
        const char* box;
        bool offered;
    } cases[] = {{"1.2.0", "Updates Not Available", false},
                 {"1.10.0", "Updates Available.", true},
                 {"1.2", "Updates Not Available", false},
                 {"1.2.0; rm -rf /", "Check For Update failed", false},
                 {"", "Check For Update failed", false}};
    for (const Case& c : cases) {
        DescriptionServer server(description(c.version));
        prompt.texts.clear();
        prompt.answer = true;
        FakeHost host;
        NxUpdateManager m(&host);
        QUrl opened;
        m.openUrl = [&](const QUrl& u) { opened = u; };
        check(m, false);
        EXPECT_EQ(server.requests, 1) << c.version;
        ASSERT_EQ(prompt.texts.size(), 1) << c.version;
        EXPECT_TRUE(prompt.texts[0].startsWith(c.box)) << c.version << " " << prompt.texts[0].toStdString();
        EXPECT_EQ(opened.isValid(), c.offered) << c.version;
    }
}

TEST(UpdateCheck, AutomaticCheckNeedsTheSettingAndRunsOnceADay) {
    SettingsGuard settings;
    RecordingPrompt prompt;
    DescriptionServer server(description("1.2.0"));
    FakeHost host;
    NxUpdateManager m(&host);
    m.doUpdate(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(QSettings().contains("LAST_AUTOUPD"));

    QSettings().setValue("ENABLE_AUTOUPD", 1);
    check(m, true);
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
