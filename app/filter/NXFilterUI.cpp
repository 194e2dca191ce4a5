#include "NXFilterUI.h"

#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"

NXFilterUI::NXFilterUI(NXFiltersAndEffectsModule* module) : QObject(nullptr), m_module(module) {}

NXFilterUI::~NXFilterUI() {}

void NXFilterUI::generateFilterUI(QFrame* frame, QVBoxLayout* layout, int width) {
    (void)frame;
    (void)layout;
    (void)width;
}

void NXFilterUI::doFilter() {
    m_module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_REQUEST);
    m_module->filterWidgetsUpdated();
    const int status = m_module->doFilter(m_module->currentFilterFile());
    m_module->filterDone(status);
    doVisualFeedback();
}

QString NXFilterUI::statusMessage(int status) {
    switch (status) {
        case NXFS_PLUGIN_NOT_FOUND:
            return QStringLiteral("Effect Plugin not found");
        case NXFS_LIB_NOT_LOADABLE:
            return QStringLiteral("Unable to load Image Proc DLL");
        case NXFS_FUNC_NOT_FOUND:
            return QStringLiteral("Unable to resolve Image Proc function");
        case NXFS_FUNC_FAILED:
            return QStringLiteral("Error occurred in Image Proc function");
        case NXFS_OUT_OF_MEMORY:
            return QStringLiteral("Image Proc DLL - No Memory");
        case NXFS_SCRIPT_ERROR:
            return QStringLiteral("Error detected while processing filter");
        default:
            return QString();
    }
}

void NXFilterUI::handlePluginError(int status) {
    if (status == NXFS_OK) {
        doVisualFeedback();
        return;
    }
    if (status == NXFS_CANCELLED) {
        m_module->updateFEState(NXFiltersAndEffectsModule::FE_CANCELLED);
        return;
    }
    const QString msg = statusMessage(status);
    if (!msg.isEmpty()) nxPromptMessage(NXPrompt::Warning, m_module->filterName(), msg);
}

void NXFilterUI::doVisualFeedback() {}

void NXFilterUI::doMaskPreviews(QImage* image, QString name) {
    (void)image;
    (void)name;
}

void NXFilterUI::updateWidget(QString group, QString param, QString type, double value) {
    (void)group;
    (void)param;
    (void)type;
    (void)value;
}

void NXFilterUI::updateWidget(QString group, QString param, QString type, QString format, QString choice) {
    (void)group;
    (void)param;
    (void)type;
    (void)format;
    (void)choice;
}

void NXFilterUI::updateWidget(QString group, QString param, QString type, double value, int toolId) {
    (void)group;
    (void)param;
    (void)type;
    (void)value;
    (void)toolId;
}

void NXFilterUI::handleGlobalUndo(bool rerun) {
    const QMap<QString, NXFilterParamGroup*> groups = m_module->uiGroups();
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        NXFilterParamGroup* group = g.value();
        if (!group) continue;
        // Each record is reset under its own key: a name declared again elsewhere must not
        // plant a copy of this record in the wrong place.
        const QMap<QString, NXFilterParamDetails> params = group->params;
        for (auto p = params.constBegin(); p != params.constEnd(); ++p) {
            NXFilterParamDetails rec = p.value();
            if (rec.type == QLatin1String("slider") || rec.type == QLatin1String("checkbox")) {
                rec.currentValue = rec.defaultValue;
                group->params.insert(p.key(), rec);
                updateWidget(g.key(), p.key(), rec.type, rec.defaultValue);
            } else if (rec.type == QLatin1String("list")) {
                rec.currentChoice = rec.defaultChoice;
                group->params.insert(p.key(), rec);
                updateWidget(g.key(), p.key(), rec.type, rec.format, rec.defaultChoice);
            }
        }
    }
    if (rerun) doFilter();
}
