/*
 * Runs filter scripts in one script engine and carries values between scripts, parameter records
 * and the panel. Setting up a filter evaluates its file and then calls the script's setupFilter();
 * a run calls its doFilter(), and both go through the watchdog. The state set by updateFEState
 * decides whether a run may start, and the progress callback reads it to cancel one. Parameter
 * updates find the live record in the effect object's groups, change it, and in most cases pass
 * the stored value on to the panel. The effect object must exist before it is published to the
 * engine, and a filter must be set up before it can run.
 */
#include "NXFiltersAndEffectsModule.h"

#include <QFile>
#include <QScriptValueIterator>
#include <climits>
#include <cmath>

#include "NXEffect.h"
#include "NXEffectInterface.h"
#include "NXEffectLoader.h"
#include "NXFilterLoader.h"
#include "NXFilterUI.h"
#include "NXPrompt.h"
#include "NXScriptWatchdog.h"

// Lets the pointer type be looked up by qMetaTypeId, which createQtScriptObject needs to give the
// type a default prototype.
Q_DECLARE_METATYPE(NXEffect*)

namespace {

// Truncates toward zero, saturating instead of overflowing; NaN gives 0.
int truncToInt(double v) {
    // Converting a double outside int's range is undefined in C++, so NaN and both ends are dealt
    // with before the cast. For example 3e9 gives INT_MAX, while -2.7 reaches the cast and gives
    // -2.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// NaN has to be tested first: fmax returns its other argument when one is NaN, so without the test
// NaN would become 0 instead of the middle. Otherwise 1.4 gives 1 and -0.2 gives 0.
double heldFraction(double v) { return std::isnan(v) ? 0.5 : std::fmin(1.0, std::fmax(0.0, v)); }

// Drops the marker's opening ("RGB(", "POS(" ...), trims and drops the closing character.
QString innerText(const QString& text, int markerLength) {
    // Trimming comes before the chop so that trailing blanks don't take the place of the closing
    // character. With length 4, "RGB(10, 20, 30) " becomes "10, 20, 30". The last character is
    // dropped whatever it is, so the text must end in its bracket.
    QString rest = text.mid(markerLength).trimmed();
    rest.chop(1);
    return rest;
}

}  // namespace

int feProgProc(int current, int total, void* context) {
    NXFiltersAndEffectsModule* module = static_cast<NXFiltersAndEffectsModule*>(context);
    // Without a module there is no state to ask, so the engine is told to go on.
    if (!module) return 1;
    // Cancelling is cooperative: a request only changes the state, and the running step learns of
    // it here, at its next progress report.
    if (module->feState() == NXFiltersAndEffectsModule::FE_CANCELLING) {
        module->userInfo(QStringLiteral("Cancelling Current Processing!"));
        return 0;
    }
    // A run past the whole evaluation's time is cancelled inside the plug-in; the script is
    // stopped as soon as the call returns.
    if (!module->scriptWatchdog()->withinRunTime()) return 0;
    // Reached only while the run goes on, so the bar doesn't move for a step that is being
    // cancelled.
    module->handleProgressBar(current, total);
    return 1;
}

// The widget is kept only as the client widget; the QObject gets no parent, so whoever creates the
// module must also delete it. The engine member is declared before the watchdog and is therefore
// already built when the watchdog receives its address.
NXFiltersAndEffectsModule::NXFiltersAndEffectsModule(QWidget* parent, QString filtersPath,
                                                     QString pluginsPath, QString masksPath,
                                                     NXProgress* progress)
    : QObject(nullptr),
      m_watchdog(new NXScriptWatchdog(&m_engine)),
      m_clientWidget(parent),
      m_filtersPath(filtersPath),
      m_pluginsPath(pluginsPath),
      m_masksPath(masksPath) {
    (void)progress;
    m_effectLoader = new NXEffectLoader(this);
    m_filterLoader = new NXFilterLoader(this);
    m_effect = new NXEffect(this);
    m_filterUI = new NXFilterUI(this);
    // Needs the effect object created above, and has to precede loading, because script text can
    // refer to the NX object as soon as it is evaluated.
    createQtScriptObject();
    m_watchdog->guardBuiltins();
    // Evaluating a whole script only defines its functions and sets properties, so the
    // plug-ins are not needed yet.
    loadFilters();
    loadPlugins();
    m_focalPlane = 0;
}

// These objects have no other owner in the module. The engine is a member, so it outlives this
// body and is still there when the watchdog built on it is deleted. It doesn't delete the effect
// object either, which was handed over with Qt ownership.
NXFiltersAndEffectsModule::~NXFiltersAndEffectsModule() {
    delete m_filterUI;
    delete m_effect;
    delete m_effectLoader;
    delete m_filterLoader;
    delete m_watchdog;
}

void NXFiltersAndEffectsModule::createQtScriptObject() {
    // Only the script object's own properties and slots: QObject's (deleteLater, the
    // destroyed signal, objectName) are no business of a script, and deleteLater pulled the
    // object from under the module.
    m_scriptObjectValue =
        m_engine.newQObject(m_effect, QScriptEngine::QtOwnership,
                            QScriptEngine::ExcludeSuperClassContents | QScriptEngine::ExcludeDeleteLater);
    qRegisterMetaType<NXEffect*>("NXEffect*");
    // Script values that hold an NXEffect pointer take the script object as prototype, and so
    // offer the same properties and slots as NX itself.
    m_engine.setDefaultPrototype(qMetaTypeId<NXEffect*>(), m_scriptObjectValue);
    // Lets lists of int pass between C++ and scripts as script arrays.
    qScriptRegisterSequenceMetaType<QList<int>>(&m_engine);
    m_engine.globalObject().setProperty(QStringLiteral("NX"), m_scriptObjectValue);
}

void NXFiltersAndEffectsModule::loadFilters() { m_filterLoader->loadValidFilters(); }

void NXFiltersAndEffectsModule::loadPlugins() { m_effectLoader->loadPlugins(); }

void NXFiltersAndEffectsModule::showScriptError(const QFileInfo& file, const QScriptValue& error) {
    QScriptValue line = error.property(QStringLiteral("lineNumber"));
    // An Error object carries its own line number. A script can also throw a plain value, such as
    // a string, which has no such property; then the engine's record of the uncaught exception
    // supplies the line.
    const int lineNumber =
        line.isValid() && !line.isUndefined() ? line.toInt32() : m_engine.uncaughtExceptionLineNumber();
    nxPromptMessage(NXPrompt::Critical, QStringLiteral("QtScript"),
                    QStringLiteral("%0:%1: %2")
                        .arg(file.absoluteFilePath(), QString::number(lineNumber), error.toString()));
}

// Every piece of script text the module runs passes through here, one watchdog start and stop
// around each. Callers must ask tripped() before looking at exceptions or the result: text refused
// for its patterns is never evaluated, and the returned value is then invalid.
QScriptValue NXFiltersAndEffectsModule::evaluateBounded(const QString& program) {
    m_watchdog->start();
    QScriptValue result;
    // The engine compiles a regular expression literal before anything of the text runs.
    if (NXScriptWatchdog::groupsNestTooDeep(program, true))
        m_watchdog->stopFor(NXScriptWatchdog::tooDeepPatternReason());
    else
        result = m_engine.evaluate(program, QString(), 1);
    m_watchdog->stop();
    return result;
}

void NXFiltersAndEffectsModule::showScriptStopped(const QFileInfo& file) {
    // The reason is kept as well as shown, since scriptStopReason() and the message for a refused
    // run need it after the next evaluation has begun.
    m_stopReason = m_watchdog->reason();
    nxPromptMessage(NXPrompt::Critical, QStringLiteral("QtScript"),
                    QStringLiteral("%0: %1").arg(file.absoluteFilePath(), m_watchdog->reason()));
}

int NXFiltersAndEffectsModule::evaluateFilter(QFileInfo file) {
    // Only a regular file (a link to one too) of script size is read: a device, a pipe or a
    // huge file would never end or exhaust memory. Anything else evaluates as empty text.
    QString text;
    QFileInfo target(file.absoluteFilePath());
    if (target.isFile() && target.size() <= kMaxScriptBytes) {
        QFile f(target.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly)) {
            // Asks for one byte more than the limit, so a file that grew after the size check is
            // noticed: 1048577 bytes read means too large, and the text stays empty instead of
            // being cut off in the middle of a script.
            const QByteArray bytes = f.read(kMaxScriptBytes + 1);
            // Scrambled scripts are byte strings; no locale codec may reinterpret them.
            if (bytes.size() <= kMaxScriptBytes) text = QString::fromLatin1(bytes);
            f.close();
        }
    }
    m_lastResult = evaluateBounded(NXFilterLoader::encryptDecrypt(text));
    // Tested before the exception check so that a stopped script is reported with the watchdog's
    // reason and not as an ordinary script error. Exceptions are cleared on both paths, or the
    // next evaluation would seem to have failed.
    if (m_watchdog->tripped()) {
        m_engine.clearExceptions();
        showScriptStopped(file);
        return NXFS_SCRIPT_ERROR;
    }
    if (m_engine.hasUncaughtException()) {
        // Must come before the exceptions are cleared, because the message may take its line
        // number from the engine's pending exception.
        showScriptError(file, m_lastResult);
        m_engine.clearExceptions();
        return NXFS_SCRIPT_ERROR;
    }
    return NXFS_OK;
}

QString NXFiltersAndEffectsModule::filterName() const {
    return m_effect ? m_effect->getFiltName() : QString();
}

NXEffectInterface* NXFiltersAndEffectsModule::getPluginForEffect(QString effect) const {
    return m_effectLoader->getPluginForEffect(effect);
}

// Gives null when no plug-in offers the effect, so callers have to check the result before using
// the map.
QMap<QString, float>* NXFiltersAndEffectsModule::effectDLLParams(QString effect) {
    NXEffectInterface* plugin = getPluginForEffect(effect);
    return plugin ? plugin->libParamsMap(effect) : nullptr;
}

// ---- filter state and runs -----------------------------------------------------------------

void NXFiltersAndEffectsModule::updateFEState(int event) {
    switch (event) {
        case FE_SETUP:
            if (m_feState == FE_NONE || m_feState == FE_CANCELLING) m_feState = FE_READY;
            break;
        case FE_RUN_START:
            if (m_feState == FE_READY) m_feState = FE_PROCESSING;
            break;
        case FE_RUN_END:
            // A run can end normally after a cancel was asked for (the request came after the
            // engine's last progress callback); the module must not stay cancelling.
            if (m_feState == FE_PROCESSING || m_feState == FE_CANCELLING) m_feState = FE_READY;
            break;
        case FE_RUN_REQUEST:
            // The two tests build on each other: a request during a run first turns processing
            // into cancelling and then, by the second test, is remembered for a rerun. A request
            // while already cancelling is only remembered, so several changes lead to one rerun.
            // In the ready state nothing happens here, and the caller starts the run itself.
            if (m_feState == FE_PROCESSING) m_feState = FE_CANCELLING;
            if (m_feState == FE_CANCELLING) m_rerunPending = true;
            break;
        case FE_CANCELLED:
            if (m_feState == FE_CANCELLING) m_feState = FE_READY;
            break;
        default:
            break;
    }
}

int NXFiltersAndEffectsModule::setupFilter(QFileInfo file) {
    // Clears the previous filter's declarations before the new script is evaluated, since
    // evaluation already sets properties on the same effect object.
    if (m_effect) m_effect->clear();
    m_currentFilterFile = file;
    m_stopReason.clear();
    const int rc = evaluateFilter(file);
    if (rc != NXFS_OK) return rc;
    m_scriptStopped = false;
    // Evaluating the file only defined this function; calling it is a second evaluation with its
    // own watchdog period and its own error checks.
    const QScriptValue result = evaluateBounded(QStringLiteral("setupFilter()"));
    if (m_watchdog->tripped()) {
        m_engine.clearExceptions();
        showScriptStopped(file);
        return NXFS_SCRIPT_ERROR;
    }
    if (m_engine.hasUncaughtException()) {
        showScriptError(file, result);
        m_engine.clearExceptions();
        return NXFS_SCRIPT_ERROR;
    }
    // Reached only when both evaluations succeeded. It makes the filter ready from none or
    // cancelling, and leaves a ready state as it is.
    updateFEState(FE_SETUP);
    return NXFS_OK;
}

int NXFiltersAndEffectsModule::doFilter(QFileInfo file) {
    (void)file;  // the filter last set up runs
    // Also turns away a nested call: a progress signal can lead back here during a run, when the
    // state is processing or cancelling. Such a change is served by the rerun request instead.
    if (m_feState != FE_READY) return NXFS_FILTER_NOT_READY;
    // A filter whose script had to be stopped stays invalid until it is set up again; each
    // change refused says so, or it would seem to be ignored.
    if (m_scriptStopped) {
        userInfo(tr("%1 was stopped: %2. Click it in the effect list once more to start it again.")
                     .arg(filterName(), m_stopReason));
        return NXFS_SCRIPT_ERROR;
    }
    int status;
    do {
        // Cleared before the script starts, so that a request arriving during this run is still
        // set when the loop condition is tested.
        m_rerunPending = false;
        updateFEState(FE_RUN_START);
        // Each run starts afresh: an earlier failure or cancel must not stick to this one.
        m_effect->beginRun();
        evaluateBounded(QStringLiteral("doFilter()"));
        // An exception during a run gets no message of its own. The run is abandoned and the
        // status the effect object then holds is reported below.
        if (m_engine.hasUncaughtException()) {
            m_engine.clearExceptions();
            m_effect->abandonRun();
        }
        const bool stopped = m_watchdog->tripped();
        if (stopped) {
            m_scriptStopped = true;
            m_stopReason = m_watchdog->reason();
            m_effect->abandonRun();
            // Set after the run is abandoned, so that the script error is the status read and
            // reported next.
            m_effect->setStatus(NXFS_SCRIPT_ERROR);
        }
        status = m_effect->status();
        // A stopped script says why, as a run for the host does.
        if (stopped)
            nxPromptMessage(NXPrompt::Warning, filterName(),
                            NXFilterUI::statusMessage(status) + QStringLiteral(": ") + m_stopReason);
        else
            m_filterUI->handlePluginError(status);
        updateFEState(FE_RUN_END);
        // A request that arrived while this run was being cancelled runs now, so the result
        // follows the last change.
    } while (m_rerunPending && m_feState == FE_READY);
    // The loop can also end with a request pending but the state not ready; that request is
    // dropped here.
    m_rerunPending = false;
    return status;
}

QMap<QString, NXFilterParamGroup*> NXFiltersAndEffectsModule::uiGroups() { return m_effect->groups(); }

QMap<QString, NXFilterParamGroup*> NXFiltersAndEffectsModule::uiGroupsSnapshot() {
    return m_effect->groupsSnapshot();
}

QMap<QString, QFileInfo> NXFiltersAndEffectsModule::getFilterMap() {
    const QMap<QString, QFileInfo> map = m_filterLoader->getFilterMap();
    if (map.isEmpty())
        nxPromptMessage(NXPrompt::Warning, QStringLiteral("Filter Engine"),
                        QStringLiteral("No valid filters were found !"));
    return map;
}

void NXFiltersAndEffectsModule::setupImageIO(QVector<NXPImage*> images, QVector<NXPImage*> masks,
                                             QVector<NXPImage*> outputs) {
    // Only pointers are taken over, and the module never deletes the images. They must stay valid
    // while they are set, because placing a centre reads the first input's size outside a run too.
    m_inputImages.clear();
    m_inputMasks.clear();
    m_outputImages.clear();
    m_inputImages = images;
    m_inputMasks = masks;
    m_outputImages = outputs;
}

NXFilterInfo NXFiltersAndEffectsModule::filterInfo() { return m_effect->filterInfo(); }

void NXFiltersAndEffectsModule::getFilterUI(QFrame* frame, QVBoxLayout* layout, int width) {
    m_filterUI->generateFilterUI(frame, layout, width);
}

void NXFiltersAndEffectsModule::setProgressBar(NXProgress* progress) {
    // Only the callback and context are kept: the record may not outlive this call.
    m_progressCallback = progress ? progress->callback : nullptr;
    m_progressContext = progress ? progress->context : nullptr;
}

void NXFiltersAndEffectsModule::setMaskQImage(QImage* mask, QString name) {
    m_filterUI->doMaskPreviews(mask, name);
}

void NXFiltersAndEffectsModule::globalUndo(bool rerun) { m_filterUI->handleGlobalUndo(rerun); }

// ---- parameter updates ---------------------------------------------------------------------

NXFilterParamGroup* NXFiltersAndEffectsModule::resolveTarget(const QString& group, const QString& param,
                                                             QString* key) {
    NXFilterParamGroup* g = uiGroups().value(group, nullptr);
    if (!g) return nullptr;
    // A parameter key wins over a parameter name. The name lookup isn't tied to this group, so the
    // key it finds must be checked against the group as well. The key is written even when that
    // check fails, so callers may use it only with a non-null result.
    if (g->params.contains(param)) {
        *key = param;
        return g;
    }
    *key = m_effect->getKeyForParam(param);
    return g->params.contains(*key) ? g : nullptr;
}

NXFilterParamGroup* NXFiltersAndEffectsModule::resolveByName(const QString& group, const QString& param,
                                                             QString* key) {
    NXFilterParamGroup* g = uiGroups().value(group, nullptr);
    if (!g) return nullptr;
    *key = m_effect->getKeyForParam(param);
    return g->params.contains(*key) ? g : nullptr;
}

bool NXFiltersAndEffectsModule::storeCurrentValue(const QString& group, const QString& param, double* value,
                                                  QString* key, QString* type) {
    NXFilterParamGroup* g = resolveTarget(group, param, key);
    if (!g) return false;
    // Works on a copy and inserts it back under the same key. The group is the live one, so the
    // next run sees the change.
    NXFilterParamDetails rec = g->params.value(*key);
    rec.currentValue = nxIsSlider(rec) ? nxHeldSliderValue(rec, *value) : static_cast<float>(*value);
    // Hands the held value back to the caller, so the panel and the focal plane follow what was
    // stored and not what was asked for.
    if (nxIsSlider(rec)) *value = rec.currentValue;
    g->params.insert(*key, rec);
    *type = rec.type;
    return true;
}

void NXFiltersAndEffectsModule::updateParamValue(QString group, QString param, double value) {
    QString key, type;
    if (storeCurrentValue(group, param, &value, &key, &type))
        m_filterUI->updateWidget(group, key, type, value);
}

void NXFiltersAndEffectsModule::updateParamValue(QString group, QString param, int toolId, double value) {
    QString key, type;
    if (storeCurrentValue(group, param, &value, &key, &type))
        m_filterUI->updateWidget(group, key, type, value, toolId);
}

void NXFiltersAndEffectsModule::updateParamValue(QString group, QString param, QString value) {
    // The text markers are looked for anywhere in the value, case-sensitively and in this order,
    // before it is taken as a plain choice. A list choice containing one of them is therefore
    // never stored as a choice.
    if (value.contains(QLatin1String("RGB"))) {
        updateColorValues(group, param, value);
        return;
    }
    if (value.contains(QLatin1String("POS"))) {
        updateCenterPoint(group, param, value);
        return;
    }
    if (value.contains(QLatin1String("FOCUS"))) {
        updateFocalPlane(group, param, value);
        return;
    }
    QString key;
    NXFilterParamGroup* g = resolveTarget(group, param, &key);
    if (!g) return;
    NXFilterParamDetails rec = g->params.value(key);
    rec.currentChoice = nxIsList(rec) ? nxHeldListChoice(rec, value) : value;
    g->params.insert(key, rec);
    // Passes on the choice from the record, which for a list may differ from the one requested.
    m_filterUI->updateWidget(group, key, rec.type, rec.format, rec.currentChoice);
}

void NXFiltersAndEffectsModule::updateColorValues(QString group, QString param, QString text) {
    QString key;
    NXFilterParamGroup* g = resolveByName(group, param, &key);
    if (!g) return;
    const QString rest = innerText(text, 4);
    // Text without a comma leaves the record untouched. "RGB(10, 20, 30)" splits into 10, 20 and
    // 30; with only two parts, as in "RGB(10,20)", the second serves as both green and blue.
    const int comma = rest.indexOf(QLatin1Char(','));
    if (comma < 0) return;
    const QString red = rest.left(comma);
    const QString after = rest.mid(comma + 1);
    const int comma2 = after.indexOf(QLatin1Char(','));
    const QString green = comma2 < 0 ? after : after.left(comma2);
    const QString blue = comma2 < 0 ? after : after.mid(comma2 + 1);
    NXFilterParamDetails rec = g->params.value(key);
    // A colour record has no range, so its three number fields carry red, green and blue in that
    // order. A part that isn't a whole number becomes 0.
    rec.minValue = static_cast<float>(red.trimmed().toInt());
    rec.maxValue = static_cast<float>(green.trimmed().toInt());
    rec.currentValue = static_cast<float>(blue.trimmed().toInt());
    g->params.insert(key, rec);
}

void NXFiltersAndEffectsModule::updateCenterPoint(QString group, QString param, QString text) {
    QString key;
    NXFilterParamGroup* g = resolveByName(group, param, &key);
    if (!g) return;
    const QString rest = innerText(text, 4);
    const int comma = rest.indexOf(QLatin1Char(','));
    if (comma < 0) return;
    // A centre lies on the image: its fractions are held to 0..1, NaN taking the middle.
    const double x = heldFraction(rest.left(comma).trimmed().toDouble());
    const double y = heldFraction(rest.mid(comma + 1).trimmed().toDouble());
    NXFilterParamDetails rec = g->params.value(key);
    // A centre record keeps its x fraction in the minimum and its y fraction in the maximum;
    // centreState and restoreCentreState rely on the same layout.
    rec.minValue = static_cast<float>(x);
    rec.maxValue = static_cast<float>(y);
    rec.currentValue = 0.0f;
    g->params.insert(key, rec);
    // The pixel centre needs the input's full size; without an input only the record changes.
    if (!m_inputImages.isEmpty() && m_inputImages.first()) {
        const NXROI& info = m_inputImages.first()->origImInfo;
        // Turns the fraction into a pixel of the original image: "POS(0.25, 0.5)" on 4000 by 3000
        // gives 1000 and 1500.
        const int px = truncToInt(static_cast<float>(info.width) * static_cast<float>(x));
        const int py = truncToInt(static_cast<float>(info.height) * static_cast<float>(y));
        setCenterPoint(px, py);
        m_effect->recordCenterFraction(px, py, x, y);
    }
    m_filterUI->updateWidget(group, key, rec.type, 0.0);
}

NxCentreState NXFiltersAndEffectsModule::centreState() {
    NxCentreState state;
    state.x = m_centerX;
    state.y = m_centerY;
    if (m_effect) state.history = m_effect->centerHistory();
    const QMap<QString, NXFilterParamGroup*> groups = uiGroups();
    // Copies the fractions by value under group and parameter keys, not by pointer, so the saved
    // state stays usable if the groups are rebuilt before it is restored.
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        if (!g.value()) continue;
        for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p)
            if (p.value().type == QLatin1String("centerselect"))
                state.records[qMakePair(g.key(), p.key())] = QPointF(p.value().minValue, p.value().maxValue);
    }
    return state;
}

void NXFiltersAndEffectsModule::restoreCentreState(const NxCentreState& state) {
    setCenterPoint(state.x, state.y);
    if (m_effect) m_effect->setCenterHistory(state.history);
    const QMap<QString, NXFilterParamGroup*> groups = uiGroups();
    for (auto r = state.records.constBegin(); r != state.records.constEnd(); ++r) {
        NXFilterParamGroup* g = groups.value(r.key().first, nullptr);
        if (!g) continue;
        auto at = g->params.find(r.key().second);
        // Records that have gone, or whose type is no longer a centre, are skipped; otherwise a
        // slider's range could be overwritten with fractions.
        if (at == g->params.end() || at->type != QLatin1String("centerselect")) continue;
        at->minValue = static_cast<float>(r.value().x());
        at->maxValue = static_cast<float>(r.value().y());
        // The button names the centre in effect once one was placed; before, only the name,
        // never the unplaced 0, 0 that no run reads.
        if (!m_filterUI) continue;
        if (state.history.percents.isEmpty())
            m_filterUI->showCentreName(r.key().first, r.key().second, at->name);
        else
            m_filterUI->updateWidget(r.key().first, r.key().second, at->type, 0.0);
    }
}

void NXFiltersAndEffectsModule::updateFocalPlane(QString group, QString param, QString text) {
    QString key;
    // Only checks that the named parameter exists in the group; the value itself goes to the focal
    // plane slider below.
    if (!resolveByName(group, param, &key)) return;
    QString rest = text.mid(6).trimmed();
    // The closing bracket is optional here. "FOCUS(12.7)" leaves 12.7, and where the group has no
    // focal plane slider the plane becomes 12.
    const int close = rest.indexOf(QLatin1Char(')'));
    if (close >= 0) rest = rest.left(close);
    double v = rest.trimmed().toDouble();
    // The plane follows the slider's held value where the group has that slider.
    QString planeKey, type;
    if (storeCurrentValue(group, QStringLiteral("Focal Plane Position"), &v, &planeKey, &type))
        m_filterUI->updateWidget(group, planeKey, type, v);
    m_focalPlane = truncToInt(v);
}

void NXFiltersAndEffectsModule::updateUIGroups(QMap<QString, NXFilterParamGroup*> groups) {
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!it.value()) continue;
        // Holds its own copy of the parameters, because each update inserts into the live map,
        // which may be the very one passed in.
        const QMap<QString, NXFilterParamDetails> params = it.value()->params;
        for (auto p = params.constBegin(); p != params.constEnd(); ++p) {
            // Only sliders and lists are carried over. They go through the normal update path, so
            // values are held to their limits and the panel is refreshed.
            if (p.value().type == QLatin1String("slider"))
                updateParamValue(it.key(), p.key(), static_cast<double>(p.value().currentValue));
            else if (p.value().type == QLatin1String("list"))
                updateParamValue(it.key(), p.key(), p.value().currentChoice);
        }
    }
}

QString NXFiltersAndEffectsModule::getParamType(QString group, QString param) {
    QString key;
    NXFilterParamGroup* g = resolveByName(group, param, &key);
    // An unknown group or parameter gives the text "mismatch" instead of an empty type, so callers
    // can tell the two apart.
    return g ? g->params.value(key).type : QStringLiteral("mismatch");
}
