/*
 * Serves a filter script's calls in two phases: declarations build groups and parameters that
 * later reads look up, and effect steps run plug-ins one after another. A step's output is kept
 * under its number, so a later step can take it as image or mask; number 0 stands for the module's
 * own images or masks. prepareEffect chooses the effect that setValue and applyEffect then work
 * on. A failure stored in the shared status makes later declarations, parameter reads and plug-in
 * runs skip their work until clear or beginRun resets it. The final step writes to the module's
 * output images and drops the kept outputs.
 */
#include "NXEffect.h"

#include <cmath>

#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NXScriptWatchdog.h"

namespace {

// Scale of the progress values handed to the plug-ins; stepPortion deals out shares of it.
const int kProgressTotal = 100000;

// An empty vector holds no null and gives false, so callers test for emptiness as well.
bool hasNull(const QVector<NXPImage*>& v) {
    for (NXPImage* p : v)
        if (!p) return true;
    return false;
}

// Bytes of a step output's planes.
qint64 planeBytes(const NXPImage* img) {
    // The cast stands on the first factor so that the whole product is worked out in 64 bits: 3
    // planes with a step of 40000 and a height of 20000 make 2400000000 bytes, more than a 32-bit
    // int holds.
    return static_cast<qint64>(img->numPlane) * img->step * img->height;
}

// position as a whole percentage of extent (not 0), in 64 bits so that the product cannot overflow.
int percentOf(int position, int extent) {
    // The division drops the fraction: position 1999 of 4000 is 199900 / 4000, which gives 49.
    return static_cast<int>(static_cast<long long>(position) * 100 / extent);
}

// A centre as the scripts read it: 50 stands for "no centre", so an empty extent or a centre
// under 1 % reads 50.
int centerPercent(int position, int extent) {
    // Must come before percentOf, which would divide by zero.
    if (extent == 0) return 50;
    const int r = percentOf(position, extent);
    // In an extent of 4000, position 30 works out as 0 and so reads 50, while position 40 reads 1.
    return r == 0 ? 50 : r;
}

}  // namespace

// The status has no initialiser in the class, so it must be set here.
NXEffect::NXEffect(NXFiltersAndEffectsModule* module)
    : QObject(nullptr),
      m_module(module),
      m_status(NXFS_OK),
      m_filterFunction(QStringLiteral("setupFilter")) {}

// Releasing kept outputs goes through the module's watchdog and plug-ins, so the module must still
// be usable at this point. The declared groups join the retired set first, and one qDeleteAll then
// frees both. Groups handed out by groupsSnapshot are not among them.
NXEffect::~NXEffect() {
    releaseStepOutputs();
    retireGroups();
    qDeleteAll(m_retiredGroups);
}

// ---- bookkeeping -------------------------------------------------------------------------

void NXEffect::recordLastCall(const QString& name) {
    // Every call of the script is a point where its limits are checked.
    m_module->scriptWatchdog()->checkpoint();
    m_lastCall.clear();
    // The first effect marks the change from declaring to filtering. The name serves only the
    // error text; clear and the end of a final step set it back.
    if (name == QLatin1String("prepareEffect")) m_filterFunction = QStringLiteral("doFilter");
    m_lastCall = name;
}

// Only reports. The status is left to the caller, which sets it before or after this call.
void NXEffect::handleFilterSyntaxError(const QString& text) {
    const QString msg = QStringLiteral("Filter Parameter Mismatch For Effect: ") + m_currentEffect + "\n" +
                        "In filter function:" + m_filterFunction + "() " + "Last call: " + m_lastCall + "\n" +
                        text + " not found !";
    // The script waits for the user; that is not its own time.
    m_module->scriptWatchdog()->pause(true);
    nxPromptMessage(NXPrompt::Information, m_module->filterName(), msg);
    m_module->scriptWatchdog()->resume();
}

QString NXEffect::getDLLErrorString() const {
    NXEffectInterface* plugin = m_module->getPluginForEffect(m_currentEffect);
    return plugin ? plugin->errorString() : QString();
}

// Pointers to the groups stay valid, as only the map lets go of them. The set holds a pointer once
// however often it is inserted, so the destructor cannot delete a group twice.
void NXEffect::retireGroups() {
    // A set: a script that declares groups without end leaves millions of them.
    for (NXFilterParamGroup* g : m_groupMap) m_retiredGroups.insert(g);
    m_groupMap.clear();
}

// Call releaseStepOutputs first. Numbering starts again at 1 after this, and a new step 1 would
// otherwise take the map entry of an output still kept, whose pointer would be lost.
void NXEffect::resetStepBookkeeping() {
    m_step = 0;
    m_inputStep = 0;
    m_maskStep = 0;
    m_stepsChosen = false;
    m_stepsList.clear();
    m_final = false;
}

void NXEffect::clear() {
    // Comes before m_currentEffect is cleared, because releaseOutput falls back on that effect's
    // plug-in when no owner is stored.
    releaseStepOutputs();
    resetStepBookkeeping();
    m_currentEffect.clear();
    retireGroups();
    // Keys are built from these counters, so maps and counters go together. Starting from 0 again
    // gives the same declarations the same keys each time.
    m_groupKeyMap.clear();
    m_paramCounterMap.clear();
    m_groupCounter = 0;
    m_paramCounter = 0;
    m_filterInfo = NXFilterInfo();
    // A script that leaves these alone gets the defaults, not what the filter before it set.
    m_formatSupport = 0;
    m_allowTuning = true;
    m_needsInputMask = false;
    m_zoomSupport = 0;
    m_filterFunction = QStringLiteral("setupFilter");
    m_lastCall.clear();
    // A newly set-up filter may pass its own mask file.
    m_maskFilePassed = false;
    m_status = NXFS_OK;
}

// Touches only the state of the steps; the declared groups and their current values stay for the
// run to read.
void NXEffect::beginRun() {
    releaseStepOutputs();
    resetStepBookkeeping();
    const QVector<NXPImage*> inputs = m_module->inputImages();
    // The first input's plane bytes serve as the output size, or 0 when there is no image to
    // measure.
    m_module->scriptWatchdog()->setOutputBytes(
        inputs.isEmpty() || !inputs.first() ? 0 : planeBytes(inputs.first()));
    m_status = NXFS_OK;
}

void NXEffect::abandonRun() {
    releaseStepOutputs();
    resetStepBookkeeping();
    // A more exact code, such as a plug-in that was not found, is kept.
    if (m_status == NXFS_OK) m_status = NXFS_SCRIPT_ERROR;
}

// ---- effect steps ------------------------------------------------------------------------

void NXEffect::prepareEffect(QString aEffect) {
    recordLastCall(QStringLiteral("prepareEffect"));
    if (m_status != NXFS_OK) return;
    // The lower-case form is used for the lookup, the parameter map and the call to the plug-in
    // alike, so scripts may write effect names in any case.
    const QString name = aEffect.toLower();
    if (m_module->getPluginForEffect(name)) {
        // A pointer, not a copy: setValue writes straight into the module's map for this effect.
        m_paramMap = m_module->effectDLLParams(name);
        m_currentEffect = name;
        // Input choices made before this call are dropped, so useOutputOf, useMaskOutputOf and
        // useSteps have to follow prepareEffect. Without them the step reads the module's images
        // and masks.
        m_inputStep = 0;
        m_maskStep = 0;
        m_stepsChosen = false;
        m_stepsList.clear();
    } else {
        handleFilterSyntaxError(aEffect);
        m_status = NXFS_PLUGIN_NOT_FOUND;
    }
}

void NXEffect::setValue(QString aDLLParam, float aValue) {
    recordLastCall(QStringLiteral("setValue"));
    if (m_status != NXFS_OK) return;
    // The name must match an existing key in its exact case. An unknown name fails the run instead
    // of adding an entry.
    if (m_paramMap && m_paramMap->contains(aDLLParam)) {
        // The plug-in's map knows no ranges; a value that is no number keeps the effect's default.
        if (std::isfinite(aValue)) (*m_paramMap)[aDLLParam] = aValue;
    } else {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(aDLLParam);
    }
}

void NXEffect::useOutputOf(int aStepId) {
    recordLastCall(QStringLiteral("useOutputOf"));
    // m_step is the number of the latest step. After two steps, 2 is accepted and 3 is refused. A
    // step whose output was freed passes here, but applyEffect then reports its input as missing.
    if (aStepId <= m_step) {
        m_inputStep = aStepId;
    } else {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(QString::number(aStepId));
    }
}

void NXEffect::useMaskOutputOf(int aStepId) {
    recordLastCall(QStringLiteral("useMaskOutputOf"));
    // Not checked here: if nothing is kept under this number, applyEffect finds a null mask and
    // fails the run. 0 goes back to the module's masks.
    m_maskStep = aStepId;
}

void NXEffect::useSteps(QList<int> aSteps) {
    recordLastCall(QStringLiteral("useSteps"));
    // One id beyond the latest step refuses the whole list. 0 is allowed and means the module's
    // first input image.
    for (int id : aSteps)
        if (id > m_step) m_status = NXFS_SCRIPT_ERROR;
    if (m_status == NXFS_OK) {
        // The flag is separate from the list because an empty list is also a choice: it yields no
        // images, which applyEffect reports as a missing input.
        m_stepsChosen = true;
        m_stepsList = aSteps;
    } else {
        handleFilterSyntaxError(QStringLiteral("Invalid input steps"));
    }
}

// Gives null for a step that kept nothing or was freed, without adding an entry to the map.
NXPImage* NXEffect::keptOutput(int step) const { return m_stepOutputs.value(step, nullptr); }

// A list from useSteps wins over a single step from useOutputOf.
QVector<NXPImage*> NXEffect::stepInputs(int step) const {
    if (!m_stepsChosen) {
        // Step 1 has no earlier output to read. This path passes on all of the module's images,
        // while a chosen step supplies exactly one.
        if (m_inputStep == 0 || step == 1) return m_module->inputImages();
        return QVector<NXPImage*>{keptOutput(m_inputStep)};
    }
    QVector<NXPImage*> images;
    const QVector<NXPImage*> moduleInputs = m_module->inputImages();
    // The order of the list is the order of the images: 0, 2 gives the module's first image and
    // then the output of step 2. A missing image stays in the vector as null, so that the check in
    // applyEffect sees it.
    for (int id : m_stepsList) {
        if (id == 0)
            images.append(moduleInputs.isEmpty() ? nullptr : moduleInputs.first());
        else
            images.append(keptOutput(id));
    }
    return images;
}

QVector<NXPImage*> NXEffect::stepMasks() const {
    if (m_maskStep != 0) return QVector<NXPImage*>{keptOutput(m_maskStep)};
    return m_module->inputMasks();
}

// The share grows with the step, and its size follows from how many effects the script lists. With
// three effects a share is 100000 / 3 = 33333, so step 2 gets 66666 and step 3 gets 99999. With
// none or one listed, a step gets the whole.
int NXEffect::stepPortion(int step) const {
    const int n = m_effectsUsed.size();
    if (n < 2) return kProgressTotal;
    return (kProgressTotal / n) * step;
}

// Takes the next step number, gathers images and masks, checks them, runs the plug-in and keeps
// its output. The result is the number to pass to useOutputOf; after a final step it is 0, as
// prepareForReApply has already reset the counter. After an earlier failure no number is used up.
int NXEffect::applyEffect() {
    recordLastCall(QStringLiteral("applyEffect"));
    if (m_status == NXFS_OK) {
        // Counted up before use, so steps start at 1 and 0 stays free for the module's input.
        const int k = ++m_step;
        NXEffectInterface* plugin = m_module->getPluginForEffect(m_currentEffect);
        if (!plugin) {
            m_status = NXFS_PLUGIN_NOT_FOUND;
        } else {
            NXEffectPluginInput input;
            input.images = stepInputs(k);
            input.masks = stepMasks();
            input.progress.portion = stepPortion(k);
            input.progress.total = kProgressTotal;
            input.progress.callback = feProgProc;
            input.progress.context = m_module;
            input.progress.current = 0;

            // The plug-in takes the first entries without looking: never hand it a short
            // vector or a step that kept nothing.
            QString missing;
            if (input.images.isEmpty() || hasNull(input.images))
                missing = QStringLiteral("Input image of step %1").arg(k);
            else if (input.masks.isEmpty() || hasNull(input.masks))
                missing = QStringLiteral("Input mask of step %1").arg(k);
            const QVector<NXPImage*> finalOutputs = m_module->outputImages();
            if (missing.isEmpty() && m_final && (finalOutputs.isEmpty() || hasNull(finalOutputs)))
                missing = QStringLiteral("Output image of step %1").arg(k);

            if (!missing.isEmpty()) {
                m_status = NXFS_SCRIPT_ERROR;
                handleFilterSyntaxError(missing);
            } else {
                NXEffectPluginOutput output;
                NXPImage* stepOut = nullptr;
                // The final images belong to the module. stepOut stays null for them, so the code
                // after the call neither keeps nor frees anything.
                if (m_final) {
                    output.images = finalOutputs;
                } else {
                    stepOut = new NXPImage();  // all fields zero: the engine allocates the planes
                    output.images.append(stepOut);
                }
                // Holds the addresses of two local objects, so it is good only for the length of
                // this call.
                NXEffectPluginIO io{&input, &output};
                NXScriptWatchdog* watchdog = m_module->scriptWatchdog();
                // A script that calls the plug-ins without end is stopped at the call too many.
                if (!watchdog->pluginCall()) {
                    // No planes have been allocated yet, so a plain delete is enough; in a final
                    // step the pointer is null and delete does nothing.
                    delete stepOut;
                    prepareForReApply();
                    return m_step;
                }
                // The effect's own time and memory are not the script's; what it keeps for the
                // script is (holdBytes).
                watchdog->pause();
                // The plug-in's result becomes the status of the run, so a failed effect also
                // stops the steps after it.
                m_status = plugin->applyEffect(m_currentEffect, &io);
                watchdog->resume();
                if (stepOut) {
                    if (m_status == NXFS_OK) {
                        m_stepOutputs.insert(k, stepOut);
                        // Stored beside the output because m_currentEffect may name another
                        // plug-in's effect by the time the output is released.
                        m_stepOwners.insert(k, plugin);
                        watchdog->holdBytes(planeBytes(stepOut));
                    } else {
                        // The plug-in frees what it allocated for the planes; the NXPImage itself
                        // was created here and is deleted here.
                        plugin->deAlloc(stepOut);
                        delete stepOut;
                    }
                }
            }
        }
    }
    // The check in recordLastCall came before the step; this one comes after the kept output's
    // bytes were added.
    m_module->scriptWatchdog()->checkpoint();
    prepareForReApply();
    return m_step;
}

int NXEffect::applyFinalEffect() {
    recordLastCall(QStringLiteral("applyFinalEffect"));
    // Set before the call, because applyEffect chooses its output by it. prepareForReApply takes
    // it down again whether or not the step succeeded.
    m_final = true;
    return applyEffect();
}

// An ordinary step returns at once and its output stays for later steps. After a final step the
// outputs go and numbering restarts, but the status is left for the module to read.
void NXEffect::prepareForReApply() {
    if (!m_final) return;
    releaseStepOutputs();
    resetStepBookkeeping();
    m_filterFunction = QStringLiteral("setupFilter");
    m_lastCall.clear();
}

void NXEffect::releaseOutput(int step) {
    // Taken out of both maps first, so neither still refers to the image once it is freed.
    NXPImage* img = m_stepOutputs.take(step);
    NXEffectInterface* owner = m_stepOwners.take(step);
    if (!img) return;
    if (!owner) owner = m_module->getPluginForEffect(m_currentEffect);
    // What the process gives back here was held for the script, not gained by it.
    NXScriptWatchdog* watchdog = m_module->scriptWatchdog();
    // Takes back what applyEffect added. The size is read from the image's fields, so this has to
    // come before deAlloc and delete.
    watchdog->holdBytes(-planeBytes(img));
    watchdog->pause();
    if (owner) owner->deAlloc(img);
    delete img;
    watchdog->resume();
}

void NXEffect::releaseStepOutputs() {
    // A copy of the keys, since releaseOutput removes entries from the map during the loop.
    const QList<int> steps = m_stepOutputs.keys();
    for (int step : steps) releaseOutput(step);
}

void NXEffect::freeOutputOf(int aStepId) {
    recordLastCall(QStringLiteral("freeOutputOf"));
    // A step that is unknown or already freed is passed over without an error. The number of a
    // freed step is not given out again within the run.
    if (m_stepOutputs.contains(aStepId)) releaseOutput(aStepId);
}

void NXEffect::setMaskFilename(QString aFilename) {
    recordLastCall(QStringLiteral("setMaskFilename"));
    // The first name passed on holds until clear; a new run does not lift this.
    if (m_maskFilePassed) return;
    NXEffectInterface* plugin = m_module->getPluginForEffect(m_currentEffect);
    // Needs a prepared effect, and counts as a plug-in call towards the watchdog's limit. On
    // either refusal the flag stays down, so a later call can still pass a name.
    if (!plugin || !m_module->scriptWatchdog()->pluginCall()) return;
    plugin->setMaskFilename(m_module->masksPath() + "/" + aFilename);
    m_maskFilePassed = true;
}

// ---- image size and centre points --------------------------------------------------------

bool NXEffect::inputSize(int* w, int* h) const {
    const QVector<NXPImage*> inputs = m_module->inputImages();
    // On false, w and h are left unset and callers must not read them.
    if (inputs.isEmpty() || !inputs.first()) return false;
    *w = inputs.first()->origImInfo.width;
    *h = inputs.first()->origImInfo.height;
    return true;
}

int NXEffect::width() {
    recordLastCall(QStringLiteral("width"));
    int w, h;
    // Without an input image the script reads 1, so that it can still divide by the size.
    return inputSize(&w, &h) ? w : 1;
}

int NXEffect::height() {
    recordLastCall(QStringLiteral("height"));
    int w, h;
    return inputSize(&w, &h) ? h : 1;
}

int NXEffect::centerPtX() {
    recordLastCall(QStringLiteral("centerPtX"));
    int w, h;
    // Measured against the full-size width: a centre at 1000 in an image 4000 wide reads 25.
    return inputSize(&w, &h) ? centerPercent(m_module->centerPointX(), w) : 50;
}

int NXEffect::centerPtY() {
    recordLastCall(QStringLiteral("centerPtY"));
    int w, h;
    return inputSize(&w, &h) ? centerPercent(m_module->centerPointY(), h) : 50;
}

int NXEffect::previousCenterPtX(int aPosition) {
    if (aPosition < 0 || aPosition >= m_centerHistory.percents.size()) return 50;
    // The pair holds y first, so x is its second half.
    return m_centerHistory.percents.at(aPosition).second;
}

int NXEffect::previousCenterPtY(int aPosition) {
    if (aPosition < 0 || aPosition >= m_centerHistory.percents.size()) return 50;
    return m_centerHistory.percents.at(aPosition).first;
}

void NXEffect::recordCenterPoint(int aPtX, int aPtY) {
    int w, h;
    // A zero width or height would make the divisions below meaningless, so such a point is not
    // recorded.
    if (!inputSize(&w, &h) || w == 0 || h == 0) return;
    recordCenterFraction(aPtX, aPtY, double(aPtX) / w, double(aPtY) / h);
}

void NXEffect::recordCenterFraction(int aPtX, int aPtY, double x, double y) {
    int w, h;
    if (!inputSize(&w, &h) || w == 0 || h == 0) return;
    // Both lists grow at the front together, so one index means the same point in each. Pixel
    // (1000, 1500) in a 4000 by 2000 image is stored as the pair (75, 25). percentOf is used
    // directly, so a point under 1 % is stored as 0 and not as 50.
    m_centerHistory.percents.prepend(qMakePair(percentOf(aPtY, h), percentOf(aPtX, w)));
    m_centerHistory.fractions.prepend(QPointF(x, y));
}

QPointF NXEffect::previousCenterFraction(int aPosition) const {
    if (aPosition < 0 || aPosition >= m_centerHistory.fractions.size()) return QPointF(0.5, 0.5);
    return m_centerHistory.fractions.at(aPosition);
}

void NXEffect::setCenterPoint(int aPtX, int aPtY) { m_module->setCenterPoint(aPtX, aPtY); }

int NXEffect::focalPlane() {
    recordLastCall(QStringLiteral("focalPlane"));
    return m_module->focalPlaneValue();
}

// ---- declarations ------------------------------------------------------------------------

void NXEffect::addUIGroup(QString aGroupName, QString aGroupTooltip, bool aSavePreset) {
    recordLastCall(QStringLiteral("addUIGroup"));
    if (m_status != NXFS_OK) return;
    if (aGroupName.isEmpty()) {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(aGroupName);
        return;
    }
    NXFilterParamGroup* group = new NXFilterParamGroup;
    group->name = aGroupName;
    group->tooltip = aGroupTooltip;
    group->savePreset = aSavePreset;
    ++m_groupCounter;
    // The first group, if named Tone, gets the key 1Tone. Declaring a name again makes a new key
    // and a second group, and the name then leads to the newer one.
    const QString key = QString::number(m_groupCounter) + aGroupName;
    // Number and name can run together: group 1 named 1A and group 11 named A both give 11A. The
    // earlier group is then retired, not leaked.
    NXFilterParamGroup* replaced = m_groupMap.value(key, nullptr);
    if (replaced) m_retiredGroups.insert(replaced);
    m_groupMap.insert(key, group);
    m_groupKeyMap.insert(aGroupName, key);
}

void NXEffect::addUIGroup(QString aGroupName, QString aGroupTooltip) {
    addUIGroup(aGroupName, aGroupTooltip, true);
}

void NXEffect::handleGroupName(const QString& name) {
    if (!m_currentGroupName.isEmpty() && m_currentGroupName == name) return;
    m_currentGroupName = name;
    // Moves to the next multiple of ten when the group changes: after three parameters the counter
    // goes from 3 to 10, while 10 stays 10. Going back to an earlier group also starts a new
    // block.
    if (m_paramCounter % 10 != 0) m_paramCounter += 10 - m_paramCounter % 10;
}

void NXEffect::addParameter(QString aParentGp, QString aParamName, QString aType, QString aParamTooltip) {
    recordLastCall(QStringLiteral("addParameter"));
    if (m_status != NXFS_OK) return;
    // An undeclared name gives an empty key, which matches no group, because group keys begin with
    // a number.
    NXFilterParamGroup* group = m_groupMap.value(getKeyForGroup(aParentGp), nullptr);
    if (!group) {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(aParentGp);
        return;
    }
    // Has to run before the key is built, as it may move the counter.
    handleGroupName(aParentGp);
    NXFilterParamDetails rec;
    rec.name = aParamName;
    rec.type = aType;
    rec.tooltip = aParamTooltip;
    // The counter starts at 0, so the third parameter of the first group, if named Size, gets the
    // key 2Size.
    group->params.insert(QString::number(m_paramCounter) + aParamName, rec);
    m_paramCounterMap.insert(aParamName, m_paramCounter);
    ++m_paramCounter;
}

QString NXEffect::getKeyForGroup(const QString& name) const { return m_groupKeyMap.value(name); }

QString NXEffect::getKeyForParam(const QString& name) const {
    auto it = m_paramCounterMap.constFind(name);
    if (it == m_paramCounterMap.constEnd()) return QLatin1String("");
    // Must build the key exactly as addParameter does, or findParam will miss the record.
    return QString::number(it.value()) + name;
}

NXFilterParamDetails* NXEffect::findParam(const QString& group, const QString& param) {
    if (m_status != NXFS_OK) return nullptr;
    NXFilterParamGroup* g = m_groupMap.value(getKeyForGroup(group), nullptr);
    if (!g) {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(group);
        return nullptr;
    }
    const auto it = g->params.find(getKeyForParam(param));
    if (it == g->params.end()) {
        m_status = NXFS_SCRIPT_ERROR;
        handleFilterSyntaxError(param);
        return nullptr;
    }
    // Points into the group's own map, so what setParameter writes through it is stored at once.
    return &it.value();
}

void NXEffect::setParameter(QString aParentGp, QString aParamName, float aMin, float aMax, float aDefault,
                            QString aFormat) {
    recordLastCall(QStringLiteral("setParameter"));
    NXFilterParamDetails* rec = findParam(aParentGp, aParamName);
    if (!rec) return;
    // The range is filled in first because the slider rule below works from this record.
    rec->minValue = aMin;
    rec->maxValue = aMax;
    // A slider's default outside its declared range would be a value no user could set; a NaN
    // default becomes the minimum. (A colour keeps its three numbers as given.)
    rec->defaultValue = std::nanf("");
    rec->defaultValue = nxIsSlider(*rec) ? nxHeldSliderValue(*rec, aDefault) : aDefault;
    rec->currentValue = rec->defaultValue;
    rec->format = aFormat;
}

void NXEffect::setParameter(QString aParentGp, QString aParamName, QStringList aChoiceList,
                            QString aDefaultChoice, QString aFormat) {
    recordLastCall(QStringLiteral("setParameter"));
    NXFilterParamDetails* rec = findParam(aParentGp, aParamName);
    if (!rec) return;
    rec->choiceList = aChoiceList;
    rec->currentChoice = aDefaultChoice;
    rec->defaultChoice = aDefaultChoice;
    rec->format = aFormat;
}

float NXEffect::value(QString aGroup, QString aParam) {
    recordLastCall(QStringLiteral("value"));
    const NXFilterParamDetails* rec = findParam(aGroup, aParam);
    // A failed lookup reads as 0 and the script carries on; the failure shows in the status.
    return rec ? rec->currentValue : 0.0f;
}

float NXEffect::colorValue(QString aGroup, QString aColor, QString aParam) {
    recordLastCall(QStringLiteral("colorValue"));
    const NXFilterParamDetails* rec = findParam(aGroup, aParam);
    if (!rec) return 0.0f;
    const QString channel = aColor.toLower();
    // A colour uses the range fields as channels: setParameter with 255, 128 and 0 for minimum,
    // maximum and default reads back as red 255, green 128 and blue 0. An unknown channel name
    // gives 0 without failing the run.
    if (channel == QLatin1String("red")) return rec->minValue;
    if (channel == QLatin1String("green")) return rec->maxValue;
    if (channel == QLatin1String("blue")) return rec->currentValue;
    return 0.0f;
}

QString NXEffect::choice(QString aGroup, QString aParam) {
    recordLastCall(QStringLiteral("choice"));
    const NXFilterParamDetails* rec = findParam(aGroup, aParam);
    if (!rec) return QString();
    // A parameter of another type gives an empty string and leaves the status alone.
    return rec->type.toLower() == QLatin1String("list") ? rec->currentChoice : QString();
}

QMap<QString, NXFilterParamGroup*> NXEffect::groupsSnapshot() {
    // Drops only the pointers of the previous snapshot; those groups belong to whoever asked for
    // it and must not be deleted here.
    m_snapshotMap.clear();
    for (auto it = m_groupMap.constBegin(); it != m_groupMap.constEnd(); ++it) {
        NXFilterParamGroup* src = it.value();
        NXFilterParamGroup* copy = new NXFilterParamGroup;
        copy->name = src->name;
        copy->savePreset = src->savePreset;
        for (auto p = src->params.constBegin(); p != src->params.constEnd(); ++p) {
            // Carries what is needed to read values back. The range has to be included because
            // colours keep red and green there; tooltips, formats, choice lists and defaults are
            // left out.
            NXFilterParamDetails rec;
            rec.name = p.value().name;
            rec.type = p.value().type;
            rec.currentChoice = p.value().currentChoice;
            rec.minValue = p.value().minValue;
            rec.maxValue = p.value().maxValue;
            rec.currentValue = p.value().currentValue;
            copy->params.insert(p.key(), rec);
        }
        m_snapshotMap.insert(it.key(), copy);
    }
    return m_snapshotMap;
}

// Gathers the properties at the moment of the call, so what a script sets afterwards shows only in
// the next result.
NXFilterInfo NXEffect::filterInfo() {
    m_filterInfo.name = m_filtName;
    m_filterInfo.provider = m_provider;
    m_filterInfo.url = m_url;
    m_filterInfo.email = m_email;
    m_filterInfo.about = m_about;
    m_filterInfo.genres = m_genres;
    m_filterInfo.effectsUsed = m_effectsUsed;
    m_filterInfo.allowTuning = m_allowTuning;
    m_filterInfo.formatSupport = m_formatSupport;
    m_filterInfo.needsInputMask = m_needsInputMask;
    m_filterInfo.zoomSupport = m_zoomSupport;
    return m_filterInfo;
}
