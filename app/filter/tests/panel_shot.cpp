// Shows the generated panel of a small lens-blur filter beside its preview, for a look under a
// virtual display: filter_panel_shot <photo> [group to open]. The lens group is opened and run
// first, so the aperture feedback is drawn.
#include <QApplication>
#include <QCheckBox>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <cstdio>

#include "NXFilterLoader.h"
#include "NXFilterUI.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxFilterGroupWidgets.h"
#include "NxSmartBrushWidget.h"
#include "nxeffects.h"

namespace {

// Shows many parameter kinds in one panel, but doFilter passes on only the six slider values; the
// lists, pickers and mask tools are there to be looked at. The names given to NX.value must match
// those in addParameter. The order of the groups matters too: main addresses Mask and Depth Map by
// their places, 4 and 5.
const char* kScript = R"(NX.filtername = "Lens Look";
NX.effectsused = ["lensblur"];
NX.allowtuning = true;
function setupFilter() {
    NX.addUIGroup("Lens Blur", "Blur through the lens aperture");
    NX.addParameter("Lens Blur", "Amount", "slider", "Strength of the blur");
    NX.setParameter("Lens Blur", "Amount", 0, 1, 0.6, "%5.2f");
    NX.addParameter("Lens Blur", "Aperture Size", "slider", "Diameter of the aperture in pixels");
    NX.setParameter("Lens Blur", "Aperture Size", 11, 201, 101, "%3.0f");
    NX.addParameter("Lens Blur", "Blades", "slider", "Number of aperture blades");
    NX.setParameter("Lens Blur", "Blades", 0, 10, 6, "%3.0f");
    NX.addParameter("Lens Blur", "Rotation", "slider", "Rotation of the blades");
    NX.setParameter("Lens Blur", "Rotation", -90, 90, 30, "%3.0f");
    NX.addParameter("Lens Blur", "Quality", "list", "");
    NX.setParameter("Lens Blur", "Quality", ["Draft", "Fine", "Best"], "Fine", "combobox");
    NX.addParameter("Lens Blur", "Aperture", "visualfeedback", "");
    NX.addUIGroup("Highlights", "Bokeh highlights");
    NX.addParameter("Highlights", "Boost", "slider", "");
    NX.setParameter("Highlights", "Boost", 0, 1, 0.3, "%5.2f");
    NX.addParameter("Highlights", "Threshold", "slider", "");
    NX.setParameter("Highlights", "Threshold", 0, 1, 0.85, "%5.2f");
    NX.addParameter("Highlights", "Shape", "list", "");
    NX.setParameter("Highlights", "Shape", ["Round", "Hexagon", "Star"], "Hexagon", "radio button");
    NX.addUIGroup("Placement", "");
    NX.addParameter("Placement", "Tool", "colorpicker", "");
    NX.addParameter("Placement", "Center", "centerselect", "");
    NX.addParameter("Placement", "Mask File", "fileselect", "");
    NX.addUIGroup("Mask", "");
    NX.addParameter("Mask", "Brushes", "masktools", "");
    NX.addParameter("Mask", "Preview", "maskpreview", "");
    NX.addUIGroup("Depth Map", "");
    NX.addParameter("Depth Map", "Depth Brush", "smartmasktool", "Paint near things dark and far things light; the blur follows the depth.");
}
function doFilter() {
    NX.prepareEffect("lensblur");
    NX.setValue("amount", NX.value("Lens Blur", "Amount"));
    NX.setValue("apertureSize", NX.value("Lens Blur", "Aperture Size"));
    NX.setValue("apertureShape", NX.value("Lens Blur", "Blades"));
    NX.setValue("rotation", NX.value("Lens Blur", "Rotation"));
    NX.setValue("highlightBoost", NX.value("Highlights", "Boost"));
    NX.setValue("highlightThreshold", NX.value("Highlights", "Threshold"));
    NX.applyFinalEffect();
}
)";

// Returns the first group header with exactly this text, or null, which the callers take as
// nothing to click.
NxFilterGroupButton* headerNamed(NXFilterUI* ui, const QString& text) {
    for (QWidget* w : ui->widgets())
        if (NxFilterGroupButton* h = qobject_cast<NxFilterGroupButton*>(w))
            if (h->text() == text) return h;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the argument check because QApplication removes the options it knows, such as
    // -platform, from argc and argv.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: filter_panel_shot <photo> [group [gradient]]\n");
        return 2;
    }
    // Fits the photo into 400 x 250 without distortion: 1600 x 800 becomes 400 x 200. The RGB32
    // conversion below lets each scan line be read as QRgb.
    QImage photo = QImage(QString::fromLocal8Bit(argv[1]))
                       .scaled(400, 250, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    photo = photo.convertToFormat(QImage::Format_RGB32);
    const int w = photo.width(), h = photo.height();

    QTemporaryDir filters;
    QFile script(filters.path() + "/lenslook.js");
    script.open(QIODevice::WriteOnly);
    // Stored scrambled, the form in which the loader expects scripts. Latin-1 both ways keeps one
    // byte per character.
    script.write(NXFilterLoader::encryptDecrypt(QString::fromLatin1(kScript)).toLatin1());
    script.close();

    // Zeroed records, so the first allocation finds no old planes. out is left without planes, and
    // its width of 0 later tells that no run filled it.
    NXPImage in{}, mask{}, out{};
    nxNXPImageReAlloc(&in, IMTYPE_16S, w, h, 3);
    nxNXPImageReAlloc(&mask, IMTYPE_8U, w, h, 1);
    // The original size is given as that of the scaled photo, since the scaled picture plays the
    // full image here.
    in.origImInfo.width = w;
    in.origImInfo.height = h;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(photo.constScanLine(y));
        for (int p = 0; p < 3; ++p) {
            short* dst =
                reinterpret_cast<short*>(static_cast<unsigned char*>(in.plane[p]) + long(y) * in.step);
            for (int x = 0; x < w; ++x) {
                const int c = p == 0 ? qRed(row[x]) : p == 1 ? qGreen(row[x]) : qBlue(row[x]);
                // Stretches 0..255 to the positive 16-bit range: 255 becomes 32767 and 128 becomes
                // 16447.
                dst[x] = static_cast<short>(c * 32767 / 255);
            }
        }
        unsigned char* m = static_cast<unsigned char*>(mask.plane[0]) + long(y) * mask.step;
        // The mask is a ramp from 0 at the left edge to 255 at the right; with a width of 400,
        // column 200 gets 127.
        for (int x = 0; x < w; ++x) m[x] = static_cast<unsigned char>(x * 255 / (w - 1));
    }

    // NX_SHOT_FILTERS and NX_SHOT_FILTER show a filter of another folder instead.
    const QString filtersDir = qEnvironmentVariableIsSet("NX_SHOT_FILTERS")
                                   ? qEnvironmentVariable("NX_SHOT_FILTERS")
                                   : filters.path();
    // The default equals the script's NX.filtername, not its file name lenslook.js.
    const QString filterName = qEnvironmentVariable("NX_SHOT_FILTER", QStringLiteral("Lens Look"));
    const QString plugins = QFileInfo(QStringLiteral(NX_REAL_PLUGIN_PATH)).absolutePath();
    NXFiltersAndEffectsModule module(nullptr, filtersDir, plugins, QDir::tempPath(), nullptr);
    module.setupFilter(module.getFilterMap().value(filterName));
    module.setupImageIO({&in}, {&mask}, {&out});

    QWidget window;
    window.setWindowTitle(QStringLiteral("Filter panel"));
    QHBoxLayout* row = new QHBoxLayout(&window);
    QLabel* preview = new QLabel;
    preview->setFixedSize(w, h);
    row->addWidget(preview, 0, Qt::AlignTop);
    QScrollArea* area = new QScrollArea;
    // The panel gets a fixed width and may only scroll downwards. The vertical bar is always on,
    // so opening a group does not change the width left for the content.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setWidgetResizable(true);
    area->setAlignment(Qt::AlignTop);
    area->setFixedWidth(250);
    QWidget* holder = new QWidget;
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    area->setWidget(holder);
    row->addWidget(area);
    QVBoxLayout* layout = new QVBoxLayout;
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setAlignment(Qt::AlignTop);
    QFrame* frame = new QFrame(&window);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Plain);
    layout->addWidget(frame);
    holder->setLayout(layout);
    // The frame is already in the layout at this point, and the generated widgets are made for a
    // width of 210 inside the 250 wide scroll area.
    module.getFilterUI(frame, layout, 210);
    // What the window tells the mask-tool panels after building the panel.
    module.updateParamValue(QStringLiteral("4Mask"), QStringLiteral("Brushes"), 8, 40.0);
    // The group is addressed with its place in front, Depth Map being the fifth one the script
    // adds. In the brush panel, id 8 is the size and 9 the depth.
    module.updateParamValue(QStringLiteral("5Depth Map"), QStringLiteral("Depth Brush"), 8, 64.0);
    module.updateParamValue(QStringLiteral("5Depth Map"), QStringLiteral("Depth Brush"), 9, 128.0);

    NXFilterUI* ui = module.filterUI();
    // Without a group called Lens Blur, as may happen with a filter from another folder, the first
    // widget is opened instead if it is a group header.
    if (NxFilterGroupButton* lens = headerNamed(ui, QStringLiteral("Lens Blur")))
        lens->click();
    else if (NxFilterGroupButton* first = ui->widgets().isEmpty()
                                              ? nullptr
                                              : qobject_cast<NxFilterGroupButton*>(ui->widgets().first()))
        first->click();
    ui->doFilter();
    // The requested group is opened after the run, so the run still happens with the first group
    // open. An unknown name changes nothing.
    if (argc > 2)
        if (NxFilterGroupButton* other = headerNamed(ui, QString::fromLocal8Bit(argv[2]))) other->click();
    // Checking the box by code emits stateChanged as a click would, so the panel goes through its
    // own switch to the gradient layout.
    if (argc > 3 && QString::fromLatin1(argv[3]) == QLatin1String("gradient"))
        for (QWidget* w : ui->widgets())
            if (NxSmartBrushWidget* brush = qobject_cast<NxSmartBrushWidget*>(w))
                brush->gradientBox()->setChecked(true);
    // Copied row by row because the strides can differ: QImage pads each line to a multiple of 4
    // bytes, so a width of 398 takes 400, while the mask has its own step.
    QImage maskImage(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        memcpy(maskImage.scanLine(y), static_cast<unsigned char*>(mask.plane[0]) + long(y) * mask.step, w);
    module.setMaskQImage(&maskImage, QString());

    QImage result(w, h, QImage::Format_RGB32);
    // The view points into result's own pixels, so the conversion writes straight into the QImage.
    // RGB32 lies in memory as B, G, R and a filler byte on little-endian machines, which fits the
    // BGRA type.
    NXQtImage view{result.bits(), static_cast<int>(result.bytesPerLine()), w, h, IMTYPE_QIMAGE_8UBGRA};
    // The width is tested first: if the run produced no output there is nothing to convert, and
    // the label says so.
    if (out.width == w && nxNXPImage2QImage(nullptr, &out, &view) == NXRC_OK)
        preview->setPixmap(QPixmap::fromImage(result));
    else
        preview->setText(QStringLiteral("run failed"));

    // Photo, the 250 wide panel, and 40 more for margins and spacing.
    window.resize(w + 290, 760);
    window.show();
    if (qEnvironmentVariableIsSet("NX_SHOT_DEBUG")) {
        // Lets the pending show and layout events run; before that the sizes printed below would
        // not be the final ones.
        app.processEvents();
        std::fprintf(stderr, "holder %dx%d hint %d min %d frame %dx%d viewport %d\n", holder->width(),
                     holder->height(), holder->sizeHint().height(), holder->minimumSizeHint().height(),
                     frame->width(), frame->height(), area->viewport()->height());
        return 0;
    }
    const int rc = app.exec();
    // Resizing to nothing releases the planes, as TestImage does in its destructor; the records do
    // not free them on their own.
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    nxNXPImageReAlloc(&in, IMTYPE_16S, 0, 0, 0);
    nxNXPImageReAlloc(&mask, IMTYPE_8U, 0, 0, 0);
    return rc;
}
