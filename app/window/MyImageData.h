#pragma once
// The window's keeper of pixels: the host's planes, the display image, the engine records the
// filter module works on (preview, thumbnail, full image), the mask images and the histories.
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QVector>
#include <vector>

#include "NXFilterModuleInterace.h"
#include "NxImProc.h"
#include "NxPresetLinks.h"
#include "nxhostrecords.h"

class NxTrimapHist;
class ParamHistory;
class PresetItem;
class QPixmap;
class QLibrary;

// What the image data needs of its window.
class NxImageDataHost : public NxProgressSink {
public:
    virtual QWidget* hostWidget() = 0;
    // The view image that receives a fresh result, and its canvas repaint.
    virtual QImage* getViewImagePtr() = 0;
    virtual void repaintResult(QRect& rect, QImage* image) = 0;
    virtual QFileInfo currentFilterFileInfo() = 0;
    virtual QString currentFilterNameText() = 0;
    virtual void updateFEWithPresetParams(PresetItem* item) = 0;
    virtual void setParams(piParam*) {}
};

class NxImageData : public QObject {
    Q_OBJECT
public:
    explicit NxImageData(NxImageDataHost* window);
    ~NxImageData() override;

    virtual bool doPreProc() { return true; }
    virtual void doProc(piParam*) {}
    virtual int procImData(piParam*, int, int, int, uchar*, int, uchar*, int, int, int, int) { return -1; }
    virtual QImage* getImageForThumbnail(int, int, int, int& dec);
    virtual int procThumbData(piParam* p, uchar* src, uchar* dst, int w, int h, int rowBytes, int x);
    virtual bool needsPostProcess() { return false; }
    virtual void doPostProcess(uchar*, int, int, int) {}
    virtual bool isPlanarProcessingMode() { return false; }
    virtual int doFilter(QFileInfo filterFile) = 0;
    // Redraws the view after a change of the mask adjustment; the base has no view to draw.
    virtual void doMaskAdjust() {}

    void deallocImage();
    void setNeedsUpd(bool v) { m_needsUpd = v; }
    void updateParams(piParam* p) { m_mainWindow_p->setParams(p); }

    QImage* m_image_p = nullptr;
    uchar* m_interleaved_p = nullptr;
    uchar* m_plane0_p = nullptr;
    uchar* m_plane1_p = nullptr;
    uchar* m_plane2_p = nullptr;
    int m_rowBytes = 0;
    int m_imageMode = 0;
    int m_width = 0;
    int m_height = 0;
    uchar* m_work_p = nullptr;
    QRect m_roi;
    int m_viewMode = 1;
    QImage* m_viewImage_p = nullptr;
    QImage* m_procImage_p = nullptr;
    bool m_needsUpd = true;
    bool m_filterBusy = false;
    QRect m_inRect;
    int m_inDec = 1;
    NxImageDataHost* m_mainWindow_p;
    ParamHistory* m_history_p = nullptr;

public slots:
    void setRoi(QRect& rect);
    void setInRectDec(QRect& rect, int dec);
    void doParamChanged(piParam* p) { doProc(p); }
    // The base computes no mask.
    void compute(int) {}

signals:
    void updateView(QRect& rect);
    void paramHistoryStatusChange(int histStatus);
};

class MyImageData : public NxImageData, public NxPresetImageSource {
    Q_OBJECT
public:
    explicit MyImageData(NxImageDataHost* window);
    ~MyImageData() override;

    // Takes the host image; throws a text when the display image cannot be made.
    int setup(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int layoutCode, int width,
              int height, QImage* viewImage);
    void setupIOImages() override;
    void setupIOImagesThumb(int width, int height, int scale) override;
    QRect inRect() const override { return m_inRect; }
    void setupIOImagesForFinalApply(bool releaseViews);
    int doFilter(QFileInfo filterFile) override;
    int doFilterForThumb(QFileInfo filterFile, PresetItem* preset, QPixmap* pixmap) override;
    void showImageInPreview(QImage* image, QRect rect);
    int makeViewImage(QRect rect);
    // The final result into the host planes; false when nothing was copied.
    bool copyNXPImageOutToIn();
    void releaseFinalOutput() { releaseRecord(m_finalOut_p); }
    int nxpImage2QImage(NXPImage* image, QImage* target);
    bool isPlanarProcessingMode() override { return true; }
    void setModule(NXFilterModuleInterace* module) { m_module_p = module; }
    // True while a module run started by the window is in progress.
    bool runInProgress() const;
    // Runs the module on what was last handed over, under the one run guard. 0 when refused.
    int runModule(QFileInfo filterFile);

    // Masks.
    void initMask();
    void resetMaskTo(int value);
    // Keep and cut masks and depth maps belong to the filters that paint them: the images of
    // the kind not in use wait aside, with their history and whether they were ready. Puts the
    // images of `kind` in place and returns whether they hold a ready mask; `ready` is the flag
    // of the kind in place until now.
    enum MaskKind { NoMaskKind, KeepCutMaskKind, DepthMapKind };
    bool useMaskKind(int kind, bool ready);
    // The images in place are a keep and cut mask: its filter is selected, or was the last
    // filter with mask tools.
    bool keepCutInPlace() const { return m_keepCutMask || m_maskKind == KeepCutMaskKind; }
    void recreateMaskHist();
    // Writes the mask in place, or with keepCut the keep and cut mask wherever it waits.
    bool saveAlpha(const QString& fileName, bool keepCut = false);
    // False while the alpha image is one flat value: nothing is kept apart from anything else.
    bool alphaHoldsAMask() const;
    bool loadAlpha(const QString& fileName);
    int makeViewMask(QImage* mask, QImage* view);
    void computeGradient(QPoint& p0, QPoint& p1, int width, int p0Value, int p1Value);
    void doMaskAdjustFeatherSize(float v);
    void doMaskAdjustStrength(float v);
    void doMaskAdjustVignetteSize(float v);
    void doMaskAdjust() override;
    void resetStrokes();
    NXICCInfo iccInfo();

    QImage* m_trimap_p = nullptr;
    QImage* m_alpha_p = nullptr;
    QImage* m_brush_p = nullptr;
    uchar m_overlayColor[3] = {100, 100, 100};
    NxTrimapHist* m_trimapHist_p = nullptr;
    int m_clipLow = 0;
    int m_clipHigh = 255;
    // The keep and cut brushes paint the soft mask itself: the mask view shows it over the picture.
    bool m_maskOverPicture = false;
    // The current filter's mask is painted with the keep and cut brushes: the alpha image is the
    // mask itself and no computation makes it from the trimap.
    bool m_keepCutMask = false;
    QRect m_pendingStrokeRect;
    QVector<NXPImage*> m_masks, m_outputs, m_inputs;
    NXFilterModuleInterace* m_module_p = nullptr;
    NXPImage* m_inImage_p = nullptr;
    // The engine's view of host planes that reach the host's full intensity (32768), which its
    // signed samples cannot hold: a copy clamped to 32767, empty while the host planes serve.
    std::vector<short> m_clampedPlanes;
    NXPImage* m_maskImage_p = nullptr;
    NXPImage* m_finalOut_p = nullptr;
    NXPImage* m_previewIn_p = nullptr;
    NXPImage* m_previewMask_p = nullptr;
    NXPImage* m_previewOut_p = nullptr;
    NXPImage* m_thumbIn_p = nullptr;
    NXPImage* m_thumbMask_p = nullptr;
    NXPImage* m_thumbOut_p = nullptr;
    bool m_blockFilter = false;
    QRect m_previewRect;

    bool m_alphaValid = false;
    int m_paintRadius = 0;
    float m_paintStrength = 0.5f;
    int m_lastTrimapCode = 0;
    int m_brushValue = 0;
    int m_strokeTop = 0, m_strokeLeft = 0, m_strokeBottom = 0, m_strokeRight = 0;
    float m_maskVignetteSize = 0.5f, m_maskStrength = 0, m_maskFeather = 0;
    float m_paintValue2 = 0;

public slots:
    void handleFilterDone(int errorCode);
    void modeChange(QRect& rect, int mode);
    void requestUpdate(QRect& rect);
    void paramHistoryRequest(int cmd);
    void trimapHistoryRequest(int cmd);
    void compute(int cmd);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd);
    void drawAlphaFlood(QPoint& p, int trValue);
    void setAlpha(int trValue);
    void onStarMaskUpdated();

signals:
    void modeChanged(QRect& rect);
    void updateActiveView(QRect& rect);
    void filterDone();
    void trimapHistoryStatusChange(int histStatus);
    void computeStarted(int cmd);
    void computeCompleted(int cmd);
    void computeFailed(int cmd);

private:
    void releaseRecord(NXPImage*& record);
    // The input record over the host planes, or over a clamped copy of them when they reach
    // 32768; and the copy's content back into the host planes.
    void clampHostPlanes();
    void copyClampedToHost();
    void copyRows(QImage* from, QImage* to, const QRect& region);
    // Reports a refused or failed mask tool of the engine once until the next success.
    bool maskToolDone(int rc, const char* where);
    // The images of the kind not in place, made fresh on their first use.
    void makeAsideMasks();
    QLibrary* m_engineLib = nullptr;
    bool m_toolFailureShown = false;
    int m_maskKind = NoMaskKind;
    struct AsideMasks {
        QImage trimap, alpha, brush;
        NxTrimapHist* hist = nullptr;
        bool ready = false;
    } m_asideMasks;
};

// A 256-entry opaque grey colour table.
QVector<QRgb> nxGreyTable();
// A new Indexed8 image filled with value, with the grey table.
QImage* nxNewMaskImage(int width, int height, int value);
